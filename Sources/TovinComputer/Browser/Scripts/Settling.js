// Lets the page settle after an action: at least two animation frames, and for an autocomplete
// field until one of its listed options shows; at most 50 ms (200 ms for an autocomplete field).
// Called with {node, kind}; always resolves to true.
(function (arg) {
  return new Promise((resolve) => {
    const c = window.__tovinFast;
    const el = c && arg && arg.node ? c.nodes.get(arg.node) : undefined;
    const autocomplete = !!el && arg.kind === 'fill' && el.getAttribute('role') === 'combobox';
    let done = false;
    const finish = () => {
      if (!done) {
        done = true;
        resolve(true);
      }
    };
    setTimeout(finish, autocomplete ? 200 : 50);
    const optionShows = () => {
      const ids = (el.getAttribute('aria-controls') || el.getAttribute('aria-owns') || '')
        .split(/\s+/).filter(Boolean);
      let scopes = [];
      if (ids.length) {
        scopes = ids.map((id) => document.getElementById(id)).filter(Boolean);
      } else {
        scopes = [document];
      }
      for (const scope of scopes) {
        for (const option of scope.querySelectorAll('[role="option"]')) {
          const box = option.getBoundingClientRect();
          if (box.width > 0 && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight &&
              option.checkVisibility({checkOpacity: true, checkVisibilityCSS: true})) {
            return true;
          }
        }
      }
      return false;
    };
    let frames = 0;
    const onFrame = () => {
      if (done) return;
      frames++;
      if (frames >= 2 && (!autocomplete || optionShows())) {
        finish();
        return;
      }
      requestAnimationFrame(onFrame);
    };
    requestAnimationFrame(onFrame);
  });
})
