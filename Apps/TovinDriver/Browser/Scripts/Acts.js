// The driver's acts on one element of the page, each a method called with the element and one
// argument, in the driver's own world of the page. They look and set; the input events a person
// makes (clicks, keys) are the driver's, sent through the browser.
({
    // The name a person knows the element by: its label, its text, its title.
    nameOf(el) {
        const collapse = (t) => (t || '').replace(/\s+/g, ' ').trim();
        const labelledBy = el.getAttribute('aria-labelledby');
        if (labelledBy) {
            const parts = [];
            const root = el.getRootNode();
            const tree = typeof root.getElementById === 'function' ? root : el.ownerDocument;
            for (const id of labelledBy.split(/\s+/)) {
                const target = id ? tree.getElementById(id) : null;
                if (target)
                    parts.push(collapse(target.textContent));
            }
            if (collapse(parts.join(' ')))
                return collapse(parts.join(' '));
        }
        if (collapse(el.getAttribute('aria-label')))
            return collapse(el.getAttribute('aria-label'));
        if (el.labels && el.labels.length)
            return collapse(Array.from(el.labels, (l) => l.textContent).join(' '));
        const tag = el.tagName;
        if (tag === 'INPUT' && /^(button|submit|reset)$/i.test(el.type) && el.value)
            return collapse(el.value);
        if (tag !== 'INPUT' && tag !== 'SELECT' && tag !== 'TEXTAREA' && collapse(el.innerText))
            return collapse(el.innerText).slice(0, 80);
        return collapse(
            el.getAttribute('title') || el.getAttribute('alt') || el.getAttribute('placeholder') ||
            el.getAttribute('name'));
    },

    // A dialog's name: its own label, else its first heading's, else its title.
    dialogName(el) {
        if (el.getAttribute('aria-labelledby') || el.getAttribute('aria-label'))
            return this.nameOf(el);
        const heading = el.querySelector('h1,h2,h3,h4,h5,h6,[role="heading"],legend');
        return heading ? this.nameOf(heading) : this.nameOf(el).slice(0, 60);
    },

    // What a click at a point reaches covers the target: named by its dialog, else by its own
    // name, else (a backdrop has none) by the one open dialog of the page.
    coverName(hit) {
        const dialogs = 'dialog[open],[role="dialog"],[role="alertdialog"],[aria-modal="true"]';
        for (let n = hit; n; n = n.parentElement || (n.parentNode && n.parentNode.host)) {
            if (n.matches(dialogs))
                return this.dialogName(n);
        }
        const own = this.nameOf(hit);
        if (own)
            return own;
        const open = Array.from(hit.ownerDocument.querySelectorAll(dialogs)).filter((d) => {
            const r = d.getBoundingClientRect();
            return r.width > 0 && r.height > 0 && d.checkVisibility({checkVisibilityCSS: true});
        });
        return open.length === 1 ? this.dialogName(open[0]) : '';
    },

    // Scrolls the element to the middle of the view and gives the point a person's click lands
    // on, or what keeps it from landing: {x, y}, {gone}, {hidden} or {covered, name}.
    aim(el) {
        if (!el.isConnected)
            return {gone: true};
        el.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
        const vw = innerWidth;
        const vh = innerHeight;
        // A link that wraps lines is clicked on its first piece that shows.
        let box = null;
        for (const r of el.getClientRects()) {
            if (r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < vh && r.right > 0 &&
                r.left < vw) {
                box = r;
                break;
            }
        }
        if (!box)
            return {hidden: true};
        const left = Math.max(box.left, 0);
        const right = Math.min(box.right, vw);
        const top = Math.max(box.top, 0);
        const bottom = Math.min(box.bottom, vh);
        const x = Math.floor((left + right) / 2);
        const y = Math.floor((top + bottom) / 2);
        // The element there, through open shadow roots and frames of the same site.
        let hit = document.elementFromPoint(x, y);
        let inner = hit;
        let fx = x;
        let fy = y;
        while (inner) {
            let next = null;
            const closed = window.__tovinClosedRoots;
            const root = inner.shadowRoot || (closed && closed.get(inner));
            if (root) {
                next = root.elementFromPoint(fx, fy);
            } else if (inner.tagName === 'IFRAME' || inner.tagName === 'FRAME') {
                try {
                    const frame = inner.getBoundingClientRect();
                    fx -= frame.left + inner.clientLeft;
                    fy -= frame.top + inner.clientTop;
                    next = inner.contentDocument ? inner.contentDocument.elementFromPoint(fx, fy) :
                                                   null;
                } catch (e) {
                    next = null;
                }
            }
            if (!next || next === inner)
                break;
            inner = next;
        }
        if (!hit)
            return {hidden: true};
        if (this.reaches(el, hit))
            return {x, y};
        // Inside the target's own shadow tree.
        for (let n = inner; n; n = n.parentElement || (n.parentNode && n.parentNode.host)) {
            if (n === el)
                return {x, y};
        }
        return {covered: true, name: this.coverName(inner || hit), target: this.nameOf(el)};
    },

    // The element around `n`, through the shadow root it lies in.
    up(n) { return n.parentElement || (n.parentNode && n.parentNode.host) || null; },

    // What a click on `hit` reaches `el` through: `el` itself, something inside it, or a label
    // of it.
    reaches(el, hit) {
        for (let n = hit; n; n = this.up(n)) {
            if (n === el || (n.tagName === 'LABEL' && n.control === el))
                return true;
        }
        return false;
    },

    // The element a point of the view shows, through open shadow roots.
    hitAt(x, y) {
        let hit = document.elementFromPoint(x, y);
        const closed = window.__tovinClosedRoots;
        const rootOf = (n) => n.shadowRoot || (closed && closed.get(n)) || null;
        while (hit && rootOf(hit)) {
            const inner = rootOf(hit).elementFromPoint(x, y);
            if (!inner || inner === hit)
                break;
            hit = inner;
        }
        return hit;
    },

    // The control a person would say was pressed at `hit`, named as they tell it from the others
    // of its name: ""Select" of Hotel Aurora" (the first line of the item around it).
    describe(hit) {
        const controls = 'button,a[href],input,select,textarea,summary,[role="button"],' +
            '[role="link"],[role="checkbox"],[role="radio"],[role="option"],[role="menuitem"],' +
            '[role="tab"],[role="switch"]';
        let control = hit;
        for (let n = hit; n; n = this.up(n)) {
            if (n.matches && n.matches(controls)) {
                control = n;
                break;
            }
        }
        if (!control)
            return 'another part of the page';
        const own = this.nameOf(control);
        const quoted = own ? '"' + own + '"' : 'an unnamed ' + control.tagName.toLowerCase();
        // Named alike elsewhere on the page: the item around it says which.
        const root = control.getRootNode();
        const alike = own ? Array.from(root.querySelectorAll(controls))
                                .filter((c) => c !== control && this.nameOf(c) === own) :
                            [];
        if (!alike.length)
            return quoted;
        for (let a = this.up(control); a && a !== document.body; a = this.up(a)) {
            if (alike.some((c) => a.contains(c)))
                break;
            const heading = a.querySelector('h1,h2,h3,h4,h5,h6,[role="heading"],strong,b');
            const text = (heading ? heading.innerText : a.innerText) || '';
            for (const raw of text.split('\n')) {
                const line = raw.replace(/\s+/g, ' ').trim();
                if (line && line !== own)
                    return quoted + ' of ' + line.slice(0, 60);
            }
        }
        return quoted;
    },

    // Right before the press, with the pointer already at (x, y): the element there must still be
    // `el` once the page has answered the pointer's arrival. Then the trusted presses and releases
    // that reach the page are noted, for `received`. {ok} or {moved: what lies there now}.
    arm(el, point) {
        return new Promise((done) => {
            requestAnimationFrame(
                () => requestAnimationFrame(() => {
                    if (!el.isConnected)
                        return done({gone: true});
                    const hit = this.hitAt(point.x, point.y);
                    if (!hit || !this.reaches(el, hit))
                        return done({
                            moved: hit ? this.describe(hit) : 'nothing',
                            target: this.describe(el)
                        });
                    const seen = {down: null, up: null};
                    const note = (event) => {
                        if (!event.isTrusted)
                            return;
                        const key = event.type === 'pointerdown' || event.type === 'mousedown' ?
                            'down' :
                            'up';
                        if (!seen[key])
                            seen[key] = event.composedPath()[0] || event.target;
                    };
                    const types = ['pointerdown', 'mousedown', 'pointerup', 'mouseup'];
                    for (const type of types)
                        window.addEventListener(type, note, true);
                    window.__tovinPress = {el, seen, note, types};
                    done({ok: true});
                }));
        });
    },

    // After the release: what the press and the release reached, against `el`. {ok}, {other:
    // what was pressed instead} or {unknown} when nothing of this page was reached.
    received(el) {
        const press = window.__tovinPress;
        window.__tovinPress = null;
        if (!press || press.el !== el)
            return {unknown: true};
        for (const type of press.types)
            window.removeEventListener(type, press.note, true);
        const {down, up} = press.seen;
        if (!down && !up)
            return {unknown: true};
        for (const node of [down, up]) {
            const element = node && node.nodeType === 1 ? node : node && this.up(node);
            if (element && !this.reaches(el, element))
                return {other: this.describe(element), target: this.describe(el)};
        }
        return {ok: true};
    },

    // Where this frame's document lies inside its frame element, in the view of the frame's
    // parent: the content box's corner.
    inner(frame) {
        const r = frame.getBoundingClientRect();
        const style = getComputedStyle(frame);
        return {
            x: r.left + frame.clientLeft + parseFloat(style.paddingLeft || '0'),
            y: r.top + frame.clientTop + parseFloat(style.paddingTop || '0'),
        };
    },

    // Whether a point of this document's view reaches the frame element `frame`: {ok}, or
    // {covered, name} naming what lies over it there.
    over(frame, point) {
        const hit = this.hitAt(point.x, point.y);
        if (hit && this.reaches(frame, hit))
            return {ok: true};
        return {covered: true, name: hit ? this.coverName(hit) : ''};
    },

    // Whether the keys a person types now reach the element: its document holds the focus and
    // the element is its deepest focused element.
    hasFocus(el) {
        let active = document.activeElement;
        const closed = window.__tovinClosedRoots;
        const rootOf = (n) => n.shadowRoot || (closed && closed.get(n)) || null;
        while (active && rootOf(active) && rootOf(active).activeElement)
            active = rootOf(active).activeElement;
        return {focused: document.hasFocus() && !!active && (active === el || el.contains(active))};
    },

    // Scrolls a frame element into the middle of its parent's view.
    show(frame) {
        frame.scrollIntoView({block: 'center', inline: 'center', behavior: 'instant'});
        return this.inner(frame);
    },

    // What typing needs to know of a field.
    field(el) {
        const tag = el.tagName;
        const type = tag === 'INPUT' ? (el.getAttribute('type') || 'text').toLowerCase() : '';
        let place = null;
        for (let n = el; n && !place; n = this.up(n)) {
            if (n.hasAttribute && n.hasAttribute('lang'))
                place = n;
        }
        const info = {
            gone: !el.isConnected,
            tag,
            type,
            name: this.nameOf(el),
            locale: place ? place.getAttribute('lang') : '',
            secret: type === 'password',
        };
        if (info.secret)
            info.filled = el.value !== '';
        else
            info.value = this.read(el).value;
        return info;
    },

    // The field's value now; a password field's only whether it holds any.
    read(el) {
        if (!el.isConnected)
            return {gone: true};
        if (el.tagName === 'INPUT' && (el.getAttribute('type') || '').toLowerCase() === 'password')
            return {filled: el.value !== ''};
        if (el.tagName === 'SELECT')
            return {value: Array.from(el.selectedOptions, (o) => o.label).join(', ')};
        if (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')
            return {value: el.value};
        return {value: el.isContentEditable ? el.innerText.replace(/\n$/, '') : el.textContent};
    },

    // Sets a field that takes its value whole, as its own control would: the value, then the
    // page's input and change events. Gives the value it holds afterwards.
    setValue(el, value) {
        if (!el.isConnected)
            return {gone: true};
        if (el.disabled || el.readOnly)
            return {fixed: true};
        el.focus();
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        setter.call(el, value);
        el.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
        return {value: el.value};
    },

    // Chooses the option of a list whose label or value is the text, else whose label holds it.
    choose(el, wanted) {
        if (!el.isConnected)
            return {gone: true};
        if (el.disabled)
            return {fixed: true};
        const norm = (t) => (t || '').replace(/\s+/g, ' ').trim().toLowerCase();
        const w = norm(wanted);
        const usable =
            Array.from(el.options)
                .filter(
                    (o) => !o.disabled &&
                        !(o.parentElement.tagName === 'OPTGROUP' && o.parentElement.disabled));
        const found = w ? (usable.find((o) => norm(o.label) === w || norm(o.value) === w) ||
                           usable.find((o) => norm(o.label).includes(w))) :
                          null;
        if (!found)
            return {missing: true, options: usable.slice(0, 20).map((o) => o.label)};
        el.focus();
        found.selected = true;
        el.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
        el.dispatchEvent(new Event('change', {bubbles: true}));
        return {chosen: found.label, took: found.selected, value: this.read(el).value};
    },
})
