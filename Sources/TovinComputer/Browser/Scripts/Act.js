// Checks, inside the page, the element that a click, fill or select acts on, and gives its centre
// in viewport pixels, or null when it must not be acted on. A select is made here. Called with
// {node, kind, value}.
(function (arg) {
  const c = window.__tovinFast;
  const el = c && c.doc === document ? c.nodes.get(arg.node) : undefined;
  if (!el || !el.isConnected || el.matches(':disabled') ||
      el.closest('[aria-disabled="true"],[inert]') ||
      !el.checkVisibility({checkOpacity: true, checkVisibilityCSS: true})) {
    return null;
  }
  if (arg.kind === 'fill' && (el.readOnly === true ||
      el.getAttribute('aria-readonly') === 'true' ||
      (typeof el.type === 'string' && el.type.toLowerCase() === 'password'))) {
    return null;
  }
  const box = el.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return null;
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return null;
  const hit = document.elementFromPoint(x, y);
  if (!hit || (hit !== el && !el.contains(hit))) return null;
  // A link that would open another tab or window opens here, so the engine keeps its page.
  const link = el.closest('a[target],area[target]');
  if (link && link.getAttribute('target') !== '_self') link.setAttribute('target', '_self');
  if (arg.kind === 'select') {
    if (el.tagName !== 'SELECT') return null;
    const option = Array.from(el.options).find((o) => o.value === arg.value && !o.disabled &&
      !o.closest('optgroup[disabled]'));
    if (!option) return null;
    el.value = option.value;
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
  }
  if (arg.kind === 'click') {
    // The settling after the click waits for the page to have had it.
    c.clickAwaited = (c.clicks || 0) + 1;
  }
  return {x, y};
})
