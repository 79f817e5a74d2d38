// Lets the page settle after an action: the next animation frame (the page's own frame callbacks,
// queued by its handlers of the action, run before ours) and the tasks queued until then, and for
// an autocomplete field until one of its listed options shows; at most 50 ms (200 ms for an
// autocomplete field). A document that is not the one acted on (the action led to a new page) has
// nothing of its own to settle: it is only let finish parsing. Called with {node, kind}; always
// resolves to true.
// A click's input reaches the page on its own way, which a busy machine can make later than this
// script: after a click, the settling first waits for the page to have had the click (at most 1 s).
// When a navigation away from the document has begun since the last reading (a link followed, a
// form sent), it waits for the page to be left instead, at most 5 s (a navigation the browser
// drops, such as one answered with nothing, leaves the page as it was); leaving ends the
// evaluation with the document, and the new page is read afresh.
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
    const settle = () => {
      if (c && c.doc === document && c.leaving &&
          !(window.navigation && window.navigation.transition)) {
        addEventListener('pagehide', finish, {once: true});
        setTimeout(finish, 5000);
        return;
      }
      setTimeout(finish, autocomplete ? 200 : 50);
      if (!c || c.doc !== document) {
        if (document.readyState === 'loading') {
          document.addEventListener('DOMContentLoaded', finish, {once: true});
        } else {
          finish();
        }
        return;
      }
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
      // A message to ourselves gives the tasks queued by then (a scheduler's own messages) a turn
      // before the page is read.
      const afterTasks = (then) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = then;
        channel.port2.postMessage(null);
      };
      const onFrame = () => {
        if (done) return;
        afterTasks(() => {
          if (done) return;
          if (!autocomplete || optionShows()) {
            finish();
            return;
          }
          requestAnimationFrame(onFrame);
        });
      };
      requestAnimationFrame(onFrame);
    };
    const awaited = c && c.doc === document ? c.clickAwaited : 0;
    if (!awaited) {
      settle();
      return;
    }
    c.clickAwaited = 0;
    const until = performance.now() + 1000;
    // A task's turn after the click: its default action (following a link) comes after its
    // listeners.
    const whenClicked = () => {
      if ((c.clicks || 0) >= awaited || performance.now() > until) {
        setTimeout(settle, 0);
      } else {
        setTimeout(whenClicked, 10);
      }
    };
    whenClicked();
  });
})
