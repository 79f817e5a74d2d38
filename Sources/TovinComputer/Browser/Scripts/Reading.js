// Reads the page in one pass: what a person could act on in the visible part of the page, the
// visible text, the form fields, the message of a page dialog, and what freshness checks compare.
// Called with one argument: true leaves the dialog message for the next reading (a freshness
// check must not swallow an alert that the agent has not seen yet). Only the part of the page in
// the viewport is walked, so a long page costs what its visible part costs; and a reading that
// takes longer than its budget stops where it is and says it is partial.
(function (keepSaid) {
  if (!document.body) return null;
  const stopAt = performance.now() + 4000;
  let partial = false;
  const overBudget = () => (partial = partial || performance.now() > stopAt);
  const w = window;
  let c = w.__tovinFast;
  if (!c || c.doc !== document) {
    c = {
      doc: document,
      ids: new WeakMap(),
      nodes: new Map(),
      next: 1,
      dialogs: false,
      said: null,
    };
    try {
      Object.defineProperty(w, '__tovinFast', {value: c, configurable: true, writable: true});
    } catch (e) {
      w.__tovinFast = c;
    }
  }

  const asText = (m) => {
    if (m === undefined || m === null) return '';
    try {
      return String(m);
    } catch (e) {
      return '';
    }
  };
  if (!c.watches) {
    // What the settling after an action waits for: the clicks the page has had (ours reaches it
    // on its own way), and a navigation that leaves this document (a link followed, a form sent),
    // noted as it starts, so that the old page is not read while the new one is on its way. Not a
    // download, not a step within the document.
    c.watches = true;
    w.addEventListener('click', () => { c.clicks = (c.clicks || 0) + 1; }, true);
    const nav = w.navigation;
    if (nav && typeof nav.addEventListener === 'function') {
      nav.addEventListener('navigate', (e) => {
        if (!e.downloadRequest && e.destination && !e.destination.sameDocument) c.leaving = true;
      });
    }
  }
  // What the settling waits for is what happened since this reading.
  c.leaving = false;
  c.clickAwaited = 0;
  if (!c.dialogs) {
    // Dialogs never block the page: the message waits for the next reading, a confirmation is
    // cancelled and a prompt dismissed (the safe answers).
    w.alert = function (m) { c.said = asText(m); };
    w.confirm = function (m) { c.said = asText(m); return false; };
    w.prompt = function (m) { c.said = asText(m); return null; };
    c.dialogs = true;
  }

  const ROLES = new Set(['button', 'link', 'checkbox', 'radio', 'switch', 'tab', 'menuitem',
    'menuitemradio', 'option', 'gridcell', 'combobox', 'textbox', 'searchbox', 'spinbutton']);
  const CANDIDATES = 'a[href],button,input,textarea,select,summary,[contenteditable="true"],' +
    Array.from(ROLES, (r) => '[role="' + r + '"]').join(',');
  const CALENDARS = 'table,[role="grid"],[class*="calendar" i],[class*="datepicker" i],' +
    '[class*="date-picker" i]';
  const SCOPES = 'form,dialog,[role="dialog"],article,li,tr,[role="row"]';

  // Cuts without splitting a surrogate pair.
  const cut = (s, n) => {
    if (s.length <= n) return s;
    const code = s.charCodeAt(n - 1);
    return s.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
  };
  const collapse = (s) => s.replace(/\s+/g, ' ').trim();
  const typeOf = (el) => (typeof el.type === 'string' ? el.type.toLowerCase() : '');
  const isSafe = (el) => {
    const t = typeOf(el);
    return t !== 'password' && t !== 'file' && t !== 'hidden';
  };
  const isVisible = (el) => !el.closest('[aria-hidden="true"],[inert]') &&
    el.checkVisibility({checkOpacity: true, checkVisibilityCSS: true});

  const nodeOf = (el) => {
    let n = c.ids.get(el);
    if (n === undefined) {
      n = c.next++;
      c.ids.set(el, n);
    }
    c.nodes.set(n, el);
    return n;
  };

  const nameOf = (el, seen) => {
    if (seen.has(el)) return '';
    seen.add(el);
    const labelledBy = el.getAttribute('aria-labelledby');
    if (labelledBy) {
      const names = [];
      for (const id of labelledBy.split(/\s+/)) {
        if (!id) continue;
        const target = document.getElementById(id);
        if (!target) continue;
        const name = nameOf(target, seen);
        if (name) names.push(name);
      }
      if (names.length) return names.join(' ');
    }
    const ariaLabel = el.getAttribute('aria-label');
    if (ariaLabel && ariaLabel.trim()) return ariaLabel.trim();
    if (el.labels && el.labels.length) {
      const names = [];
      for (const label of el.labels) {
        const name = nameOf(label, seen);
        if (name) names.push(name);
      }
      if (names.length) return names.join(' ');
    }
    const t = typeOf(el);
    if (el.tagName === 'INPUT' && (t === 'button' || t === 'submit' || t === 'reset') &&
        el.value) {
      return el.value;
    }
    const alt = el.getAttribute('alt');
    if (alt && alt.trim()) return alt.trim();
    if (el.tagName !== 'INPUT') {
      const parts = [];
      for (const child of el.childNodes) {
        if (child.nodeType === 3) {
          parts.push(child.textContent);
        } else if (child.nodeType === 1 && child.getAttribute('aria-hidden') !== 'true') {
          parts.push(nameOf(child, seen));
        }
      }
      const text = collapse(parts.join(' '));
      if (text) return text;
    }
    const title = el.getAttribute('title');
    if (title && title.trim()) return title.trim();
    const placeholder = el.getAttribute('placeholder');
    if (placeholder && placeholder.trim()) return placeholder.trim();
    return '';
  };
  const name = (el) => nameOf(el, new Set());

  const roleOf = (el) => {
    const explicit = el.getAttribute('role');
    if (explicit && ROLES.has(explicit)) return explicit;
    const tag = el.tagName;
    if (tag === 'BUTTON' || tag === 'SUMMARY') return 'button';
    if (tag === 'A') return 'link';
    if (tag === 'SELECT') return 'combobox';
    if (tag === 'TEXTAREA' || el.isContentEditable) return 'textbox';
    if (tag === 'INPUT') {
      const t = typeOf(el);
      if (t === 'checkbox' || t === 'radio') return t;
      if (t === 'button' || t === 'submit' || t === 'reset' || t === 'image') return 'button';
      if (t === 'search') return 'searchbox';
      if (t === 'number') return 'spinbutton';
      if (t === 'text' || t === 'email' || t === 'url' || t === 'tel' || t === 'date') {
        return 'textbox';
      }
    }
    return null;
  };

  // Day cells of date pickers: plain cells that hold only a day number.
  const classText = (el) => (typeof el.className === 'string' ? el.className
    : (el.className && el.className.baseVal) || '');
  const dayCells = [];
  for (const calendar of document.querySelectorAll(CALENDARS)) {
    for (const el of calendar.querySelectorAll('td,span,div,li,abbr')) {
      if (el.childElementCount > 8) continue;
      const text = el.textContent;
      if (text.length > 40 || !/^\d{1,2}$/.test(text.trim())) continue;
      if (/disabled|unavailable|outside|blocked/i.test(classText(el))) continue;
      if (el.getAttribute('aria-disabled') === 'true') continue;
      if (el.matches(CANDIDATES) || el.querySelector('a,button,input,[role]')) continue;
      if (el.closest('a,button,[role="button"],[role="gridcell"],[role="option"]')) continue;
      if (!el.matches('[data-date],[data-day],[data-value],[data-iso],[tabindex],[onclick]') &&
          getComputedStyle(el).cursor !== 'pointer') {
        continue;
      }
      dayCells.push(el);
    }
  }
  const daySet = new Set();
  const uniqueDays = Array.from(new Set(dayCells));
  for (const el of uniqueDays) {
    if (!uniqueDays.some((other) => other !== el && el.contains(other))) daySet.add(el);
  }

  const pad = (n) => (n < 10 ? '0' : '') + n;
  const dayIn = (value) => {
    if (!value) return null;
    const iso = /\d{4}-\d{2}-\d{2}/.exec(value);
    if (iso) return iso[0];
    if (/^\d{12,13}$/.test(value)) {
      const d = new Date(Number(value));
      return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
    }
    return null;
  };
  const DAY_ATTRIBUTES = ['data-date', 'data-day', 'data-iso', 'data-value', 'datetime'];
  const dayOf = (cell) => {
    for (let el = cell, up = 0; el && up < 3; el = el.parentElement, up++) {
      for (const attribute of DAY_ATTRIBUTES) {
        const day = dayIn(el.getAttribute(attribute));
        if (day) return day;
      }
    }
    const grid = cell.closest('table,[role="grid"]');
    if (grid) {
      const label = collapse(grid.getAttribute('aria-label') ||
        (grid.tagName === 'TABLE' && grid.caption ? grid.caption.textContent : ''));
      if (/\d{4}/.test(label)) return label;
    }
    let ancestor = cell.parentElement;
    for (let up = 0; ancestor && up < 8; ancestor = ancestor.parentElement, up++) {
      for (const child of ancestor.children) {
        if (child.contains(cell)) continue;
        const text = collapse(child.textContent);
        if (text.length <= 40 && /\b(19|20)\d{2}\b/.test(text)) return text;
      }
    }
    return null;
  };

  const vw = w.innerWidth;
  const vh = w.innerHeight;

  // The candidates and the text nodes, in document order, of the elements that reach into the
  // viewport: an element wholly outside it is left with everything it holds, unless its content
  // overflows its box or it holds an element found on screen (a fixed bar, a dialog). A long
  // list of children is entered where the viewport begins, found by bisection (laid out in
  // order, children go down the page), and left once its children have passed the viewport's
  // end.
  const inView = (r) => r.bottom > 0 && r.top < vh && r.right > 0 && r.left < vw;
  const emptyBox = (r) => r.width <= 0 || r.height <= 0;
  const overflows = (el) =>
      el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1;
  const onScreen = new Set();
  for (const fx of [0.1, 0.5, 0.9]) {
      for (const fy of [0.05, 0.5, 0.95]) {
          for (let el = document.elementFromPoint(vw * fx, vh * fy); el && !onScreen.has(el);
               el = el.parentElement) {
              onScreen.add(el);
          }
      }
  }
  const LEFT_ALONE = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'HEAD']);
  const candidates = [];
  const textNodes = [];
  const visit = (el) => {
      if (LEFT_ALONE.has(el.tagName))
          return null;
      const r = el.getBoundingClientRect();
      if (emptyBox(r)) {
          // Nothing shown, children placed by its parent (display: contents), or a box of no size
          // that its content overflows.
          if (!el.firstChild ||
              (!el.checkVisibility() && getComputedStyle(el).display !== 'contents')) {
              return r;
          }
      } else if (!inView(r) && !onScreen.has(el) && !overflows(el)) {
          return r;
      }
      if (daySet.has(el) || el.matches(CANDIDATES))
          candidates.push(el);
      if (el.firstChild)
          enter(el);
      return r;
  };
  const enter = (parent) => {
      const kids = parent.childNodes;
      const count = kids.length;
      const long = count > 64;
      let start = 0;
      if (long) {
          const boxAt = (i) => {
              for (let j = i; j < count && j < i + 16; j++) {
                  if (kids[j].nodeType !== 1)
                      continue;
                  const r = kids[j].getBoundingClientRect();
                  if (!emptyBox(r))
                      return r;
              }
              return null;
          };
          let lo = 0;
          let hi = count;
          while (lo < hi) {
              const mid = (lo + hi) >> 1;
              const r = boxAt(mid);
              if (r === null || r.bottom > 0)
                  hi = mid;
              else
                  lo = mid + 1;
          }
          start = Math.max(0, lo - 1);
      }
      let end = count;
      let past = 0;
      for (let i = start; i < count; i++) {
          if (overBudget())
              return;
          const k = kids[i];
          if (k.nodeType === 3) {
              textNodes.push(k);
              continue;
          }
          if (k.nodeType !== 1)
              continue;
          const r = visit(k);
          if (long && r && !emptyBox(r)) {
              if (r.top < vh)
                  past = 0;
              else if (++past > 8) {
                  end = i + 1;
                  break;
              }
          }
      }
      if (long) {
          // Found on screen wherever they lie among the children.
          for (let i = 0; i < count; i++) {
              if ((i < start || i >= end) && kids[i].nodeType === 1 && onScreen.has(kids[i])) {
                  visit(kids[i]);
              }
          }
      }
  };
  enter(document.body);
  const scrollX = w.scrollX;
  const scrollY = w.scrollY;
  const timeOrigin = performance.timeOrigin;

  // Drops elements that left the document before anything is numbered.
  for (const [n, el] of c.nodes) {
    if (!el.isConnected) c.nodes.delete(n);
  }

  // Guards and markers are only ever compared, so the page returns a digest of each (two 53-bit
  // hashes) instead of the text: it keeps a reading of a large page small.
  const digest = (s) => {
    let h1 = 0xdeadbeef;
    let h2 = 0x41c6ce57;
    for (let i = 0; i < s.length; i++) {
      const ch = s.charCodeAt(i);
      h1 = Math.imul(h1 ^ ch, 2654435761);
      h2 = Math.imul(h2 ^ ch, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    const a = 4294967296 * (2097151 & h2) + (h1 >>> 0);
    let h3 = 0x9e3779b9 ^ s.length;
    let h4 = 0x85ebca6b;
    for (let i = s.length - 1; i >= 0; i--) {
      const ch = s.charCodeAt(i);
      h3 = Math.imul(h3 ^ ch, 2246822519);
      h4 = Math.imul(h4 ^ ch, 3266489917);
    }
    h3 = Math.imul(h3 ^ (h3 >>> 15), 2654435761) ^ Math.imul(h4 ^ (h4 >>> 13), 1597334677);
    h4 = Math.imul(h4 ^ (h4 >>> 15), 2654435761) ^ Math.imul(h3 ^ (h3 >>> 13), 1597334677);
    const b = 4294967296 * (2097151 & h4) + (h3 >>> 0);
    return a.toString(16) + ':' + b.toString(16);
  };
  const formFields = () => Array.from(document.querySelectorAll('input,textarea,select'));
  const pageKeyFields = () => {
    const fields = [];
    for (const el of formFields()) {
      if (!isSafe(el)) continue;
      fields.push([nodeOf(el), typeof el.value === 'string' ? el.value : null,
        'checked' in el ? el.checked : null,
        'selectedIndex' in el ? el.selectedIndex : null, el.disabled === true,
        el.readOnly === true]);
    }
    return fields;
  };
  c.pageKey = () => [performance.timeOrigin, location.href, w.scrollX, w.scrollY, w.innerWidth,
    w.innerHeight, pageKeyFields()];
  const scopeText = (el, cache) => {
    const scope = el.closest(SCOPES) || el.parentElement;
    if (!scope) return '';
    if (cache && cache.has(scope)) return cache.get(scope);
    // The scope's text as written: its laid-out text costs a layout of all of it.
    const text = digest(cut(scope.textContent || '', 6000));
    if (cache) cache.set(scope, text);
    return text;
  };
  const property = (el, key) => (key in el && el[key] !== undefined ? el[key] : null);
  const guardOf = (el, cache) => {
    if (!el || !el.isConnected || !isVisible(el)) return null;
    return [c.ids.get(el) ?? null, roleOf(el), name(el), property(el, 'value'),
      property(el, 'checked'), property(el, 'selectedIndex'), property(el, 'readOnly'),
      el.matches(':disabled'), el.getAttribute('aria-disabled'),
      el.getAttribute('aria-expanded'), el.getAttribute('aria-checked'),
      el.getAttribute('aria-selected'), el.getAttribute('href'), scopeText(el, cache)];
  };
  c.guard = (el) => guardOf(el, null);
  c.digest = digest;
  c.check = (node) => digest(JSON.stringify([c.pageKey(), c.guard(c.nodes.get(node))]));

  const pageKey = c.pageKey();
  const pageKeyText = JSON.stringify(pageKey);

  // Controls.
  const controls = [];
  for (const el of candidates) {
      if (overBudget())
          break;
      // Geometry first: it is the cheapest test and leaves out most elements of a long page.
      const box = el.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0)
          continue;
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (x < 0 || y < 0 || x >= vw || y >= vh)
          continue;
      const isDay = daySet.has(el);
      if (!isSafe(el) || !isVisible(el) || el.matches(':disabled') ||
          el.closest('[aria-disabled="true"]')) {
          continue;
      }
    const role = roleOf(el) || (isDay ? 'gridcell' : null);
    if (!role) continue;
    if (role === 'gridcell' && el.querySelector('button,[role="button"]')) continue;

    let label = cut(name(el) || role, 200);
    if (/^\d{1,2}$/.test(label) &&
        (isDay || (el.parentElement && el.parentElement.closest(CALENDARS)))) {
      const day = dayOf(el);
      if (day) label += ' (' + day + ')';
    }
    const node = nodeOf(el);
    const common = {node, role, label};
    for (const [key, attribute] of [['checked', 'aria-checked'], ['selected', 'aria-selected'],
      ['expanded', 'aria-expanded']]) {
      const v = el.getAttribute(attribute);
      if (v !== null) common[key] = v;
    }
    if (el.tagName === 'INPUT' && (typeOf(el) === 'checkbox' || typeOf(el) === 'radio')) {
      common.checked = el.checked ? 'true' : 'false';
    }

    if (el.tagName === 'SELECT') {
      const chosen = Array.from(el.selectedOptions, (o) => o.label).join(', ');
      for (const option of el.options) {
        if (option.selected || option.disabled || option.closest('optgroup[disabled]')) continue;
        controls.push(Object.assign({}, common, {kind: 'select', value: option.value,
          current_value: chosen, label: label + ' → ' + option.label}));
      }
      continue;
    }
    const editable = el.readOnly !== true && el.getAttribute('aria-readonly') !== 'true' &&
      (role === 'textbox' || role === 'searchbox' || role === 'spinbutton' ||
       (role === 'combobox' && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')));
    let value = '';
    if (typeof el.value === 'string') {
      value = el.value;
    } else if (el.isContentEditable || role === 'combobox') {
      value = (el.innerText || '').trim();
    }
    value = cut(value, 300);
    controls.push(Object.assign({}, common, {kind: editable ? 'fill' : 'click', value}));
    if (editable) {
      controls.push(Object.assign({}, common, {kind: 'click', value, label: 'Open ' + label}));
    }
  }

  const guards = {};
  const scopes = new Map();
  for (const control of controls) {
    if (guards[control.node] !== undefined) continue;
    const el = c.nodes.get(control.node);
    guards[control.node] =
      digest('[' + pageKeyText + ',' + JSON.stringify(guardOf(el, scopes)) + ']');
  }

  // Visible text.
  const pieces = [];
  let kept = 0;
  const range = document.createRange();
  const seenParents = new Map();
  const nearParents = new Map();
  for (const textNode of textNodes) {
      if (kept >= 6000 || overBudget())
          break;
      const text = textNode.textContent.trim();
      if (!text)
          continue;
      const parent = textNode.parentElement;
      if (!parent)
          continue;
      let near = nearParents.get(parent);
      if (near === undefined) {
          // Text lies inside its parent's box unless the parent's content overflows it, so a parent
          // far from the viewport spares measuring each of its text nodes.
          const outer = parent.getBoundingClientRect();
          near = (outer.bottom > 0 && outer.top < vh && outer.right > 0 && outer.left < vw) ||
              parent.scrollHeight > parent.clientHeight + 1 ||
              parent.scrollWidth > parent.clientWidth + 1;
          nearParents.set(parent, near);
      }
      if (!near)
          continue;
      range.selectNodeContents(textNode);
      const box = range.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0 || box.bottom <= 0 || box.top >= vh || box.right <= 0 ||
          box.left >= vw) {
          continue;
      }
      let shown = seenParents.get(parent);
      if (shown === undefined) {
          shown = !parent.closest('script,style,noscript,template') && isVisible(parent);
          seenParents.set(parent, shown);
      }
      if (!shown)
          continue;
      pieces.push(text);
      kept += text.length;
  }
  const visibleText = cut(pieces.join('\n'), 6000);

  const title = document.title;
  const marker = digest(JSON.stringify([timeOrigin, location.href, scrollX, scrollY, vw, vh,
    title, visibleText, controls, pageKey[6]]));

  const fields = [];
  for (const el of formFields()) {
    if (fields.length >= 60) break;
    if (typeOf(el) === 'hidden' || !isVisible(el)) continue;
    const t = typeOf(el);
    fields.push({
      label: cut(name(el) || el.getAttribute('name') || '', 80),
      filled: t === 'checkbox' || t === 'radio' ? false : String(el.value || '') !== '',
      secure: t === 'password',
      multiline: el.tagName === 'TEXTAREA',
    });
  }

  const actions = controls.slice(0, 200);
  actions.forEach((control, i) => { control.id = 'e' + (i + 1); });
  const scrollHeight = (document.scrollingElement || document.documentElement).scrollHeight;
  if (scrollY + vh < scrollHeight - 2) {
    actions.push({id: 'scroll_down', kind: 'scroll', label: 'Scroll down', delta: 560});
  }
  if (scrollY > 0) {
    actions.push({id: 'scroll_up', kind: 'scroll', label: 'Scroll up', delta: -560});
  }
  const focused = document.activeElement;
  if (focused && focused !== document.body &&
      focused.matches('input:not([type=password]),textarea,[contenteditable="true"]')) {
    actions.push({id: 'enter', kind: 'key',
      label: 'Press Enter in ' + (name(focused) || 'the focused field'), value: 'Enter'});
  }
  actions.push({id: 'escape', kind: 'key', label: 'Press Escape (close a menu, popup or overlay)',
    value: 'Escape'});
  if (history.length > 1) {
    actions.push({id: 'back', kind: 'back', label: 'Go back to the previous page'});
  }
  actions.push({id: 'wait', kind: 'wait', label: 'Wait for the page to update'});

  let said = null;
  if (c.said) said = cut(asText(c.said), 500);
  if (!keepSaid) c.said = null;

  const composer = !!focused && focused !== document.body &&
    (focused.tagName === 'TEXTAREA' || focused.isContentEditable);

  return {
      url: location.href,
      title,
      text: visibleText,
      scrollY,
      actions,
      marker,
      guards,
      fields,
      said,
      composer,
      partial,
  };
})
