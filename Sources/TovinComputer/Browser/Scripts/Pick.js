// Chooses an option in a native list by names: the list by its name (or the only list of the
// page), the option by its label or value. Called with {list, option}; answers true or false.
(function (arg) {
  const norm = (s) => String(s || '').replace(/\s+/g, ' ').trim().toLowerCase();
  const nameOf = (list) => {
    const candidates = [
      list.getAttribute('aria-label'),
      list.labels ? Array.from(list.labels, (l) => l.innerText).join(' ') : '',
      list.getAttribute('title'),
      list.getAttribute('name'),
    ];
    for (const candidate of candidates) {
      const n = norm(candidate);
      if (n) return n;
    }
    return '';
  };
  const lists = Array.from(document.querySelectorAll('select')).filter((s) => !s.disabled &&
    s.checkVisibility({checkOpacity: true, checkVisibilityCSS: true}));
  const wanted = norm(arg.list);
  let list;
  if (wanted) {
    list = lists.find((s) => nameOf(s) === wanted) || lists.find((s) => nameOf(s).includes(wanted));
  }
  if (!list && lists.length === 1) list = lists[0];
  if (!list) return false;
  const option = norm(arg.option);
  if (!option) return false;
  const usable = Array.from(list.options).filter((o) => !o.disabled &&
    !o.closest('optgroup[disabled]'));
  const chosen = usable.find((o) => norm(o.label) === option || norm(o.value) === option) ||
    usable.find((o) => norm(o.label).includes(option));
  if (!chosen) return false;
  list.value = chosen.value;
  list.dispatchEvent(new Event('input', {bubbles: true}));
  list.dispatchEvent(new Event('change', {bubbles: true}));
  return true;
})
