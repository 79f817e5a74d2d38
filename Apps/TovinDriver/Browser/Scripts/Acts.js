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
            for (const id of labelledBy.split(/\s+/)) {
                const target = id ? el.ownerDocument.getElementById(id) : null;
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
            if (inner.shadowRoot) {
                next = inner.shadowRoot.elementFromPoint(fx, fy);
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
        for (let n = hit; n; n = n.parentElement || (n.parentNode && n.parentNode.host)) {
            if (n === el || (n.tagName === 'LABEL' && n.control === el))
                return {x, y};
        }
        // Inside the target's own shadow tree.
        for (let n = inner; n; n = n.parentElement || (n.parentNode && n.parentNode.host)) {
            if (n === el)
                return {x, y};
        }
        return {covered: true, name: this.coverName(inner || hit), target: this.nameOf(el)};
    },

    // What typing needs to know of a field.
    field(el) {
        const tag = el.tagName;
        const type = tag === 'INPUT' ? (el.getAttribute('type') || 'text').toLowerCase() : '';
        const place = el.closest('[lang]');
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
