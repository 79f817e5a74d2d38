// Reads the part of the page in and near the viewport in one pass, for the page mapper: each line
// is [depth, role, name, number] and, for a control, also its value, its states (1 focused,
// 2 protected, 4 rich-text editable) and what else it shows ({type, checked, options, more,
// covered}). A text line may end in {holds}: the numbers of the controls inside its own element
// (a list item's, a cell's, a label's), so that its words lead to the one control they belong
// to. Open dialogs come first. Runs in the driver's own world of the page, so the page's scripts neither see its
// store nor change what it reads.
//
// A frame is one line, [depth, 'frame', its origin, number, '', 0, {frame: true}]: the driver
// reads its document in a world of its own and puts its lines under it. Card fields say so
// ({card: true}); a button or link says what the page shows of a payment around it ({pay}: it
// sends a form holding card fields, the amount beside it and whether that is a total, what is
// bought, the frames in its form, whether it is the form's submit or the page's primary button,
// whether its form holds nothing of a payment), and a field what Return in it sends ({pay} of its
// form's submit, that press's name); a button or field of a sign-in says so ({login: true}). The
// reading says whether the document holds card fields (in shadow roots too, closed ones the
// driver handed over) and what its order comes to ({cards, order}: the total, whether the page
// names one it does not show as text, what is bought, card fields, a saved way to pay, the page's
// heading).
//
// Called with the most elements the outline may hold (and, optionally, the milliseconds the walk
// may take: past them it stops where it is and says the reading is partial). Returns null before
// the document has a body.
(function(limit, budget) {
const d = document;
const w = window;
if (!d.body)
    return null;

// The store of this document: element numbers stay with their elements across readings.
let s = w.__tovinOutline;
if (!s || s.doc !== d) {
    const bytes = new Uint32Array(2);
    crypto.getRandomValues(bytes);
    s = {
        doc: d,
        token: 'p' + bytes[0].toString(36) + bytes[1].toString(36),
        ids: new WeakMap(),
        nodes: new Map(),
        next: 1
    };
    w.__tovinOutline = s;
}
// The closed shadow roots of the document, by their hosts: the driver finds them through the
// browser and hands them to this world, since a page's script closes them to `el.shadowRoot`. A
// card form in one is still the page's card form.
const closedRoots = w.__tovinClosedRoots;
const shadowOf = (el) => el.shadowRoot || (closedRoots ? closedRoots.get(el) || null : null);
for (const [n, el] of s.nodes) {
    if (!el.isConnected)
        s.nodes.delete(n);
}
const numberOf = (el) => {
    let n = s.ids.get(el);
    if (n === undefined) {
        n = s.next++;
        s.ids.set(el, n);
    }
    s.nodes.set(n, el);
    return n;
};

const vw = w.innerWidth;
const vh = w.innerHeight;

// Where the listing begins: at the control that a scroll down meant to bring to the top of the
// view but could not (the page ended), for as long as the page stays where it is. What comes
// before it was listed already.
let startAt = null;
if (s.startAt && s.startAt.el.isConnected &&
    Math.abs(s.startAt.el.getBoundingClientRect().top - s.startAt.top) < 1) {
    startAt = s.startAt.el;
} else {
    s.startAt = null;
}
let listingDialog = false;
const beforeStart = (el) => startAt !== null && !listingDialog && el !== startAt &&
    !!(startAt.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING) &&
    !(startAt.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_CONTAINS);
// The region read, in viewport pixels: the viewport and half a viewport below it, where the
// next controls a person would scroll to are.
const regionTop = 0;
const regionBottom = vh + Math.round(vh / 2);
const inRegion = (r) => r.bottom > regionTop && r.top < regionBottom && r.right > 0 && r.left < vw;
const empty = (r) => r.width <= 0 || r.height <= 0;

const CONTROL_ROLES = new Set([
    'button', 'link', 'checkbox', 'radio', 'combobox', 'listbox', 'menuitem', 'tab', 'spinbutton',
    'switch', 'option', 'textbox', 'searchbox', 'slider'
]);
const BLOCK_ROLES = new Set([
    'paragraph', 'listitem', 'cell', 'gridcell', 'columnheader', 'rowheader', 'heading', 'caption',
    'term', 'definition', 'blockquote'
]);
const BLOCK_TAGS = {
    P: 'paragraph',
    LI: 'listitem',
    DT: 'term',
    DD: 'definition',
    BLOCKQUOTE: 'blockquote',
    CAPTION: 'caption',
    FIGCAPTION: 'caption',
    H1: 'heading',
    H2: 'heading',
    H3: 'heading',
    H4: 'heading',
    H5: 'heading',
    H6: 'heading'
};
const SKIPPED_TAGS = new Set([
    'SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'HEAD', 'META', 'LINK', 'OBJECT', 'EMBED', 'AUDIO',
    'VIDEO', 'CANVAS', 'MAP', 'OPTION', 'OPTGROUP', 'DATALIST'
]);
const INLINE_TAGS = new Set([
    'B',   'I',    'EM',  'STRONG', 'SPAN', 'SMALL', 'CODE', 'ABBR', 'CITE', 'Q',
    'S',   'U',    'SUB', 'SUP',    'MARK', 'TIME',  'FONT', 'BDI',  'BDO',  'DFN',
    'KBD', 'SAMP', 'VAR', 'DATA',   'DEL',  'INS',   'BIG',  'TT',   'NOBR', 'WBR'
]);
const STRUCTURE = 'a,button,input,textarea,select,summary,[contenteditable],p,li,dt,dd,' +
    'blockquote,caption,figcaption,h1,h2,h3,h4,h5,h6,td,th,label,img,br,[role]';
const FRAME_TAGS = new Set(['IFRAME', 'FRAME']);
const BLOCKS = 'iframe,frame,p,li,dt,dd,blockquote,caption,figcaption,h1,h2,h3,h4,h5,h6,td,th,' +
    Array.from(BLOCK_ROLES, (r) => '[role="' + r + '"]').join(',');

const cut = (t, n) => {
    if (t.length <= n)
        return t;
    const code = t.charCodeAt(n - 1);
    return t.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
};
const collapse = (t) => t.replace(/\s+/g, ' ').trim();
const typeOf = (el) =>
    (el.tagName === 'INPUT' ? (el.getAttribute('type') || 'text').toLowerCase() : '');
const hidden = (el) => el.getAttribute('aria-hidden') === 'true' || el.hasAttribute('inert');

// ---- Roles and names ----

const explicitRole = (el) => {
    const attribute = el.getAttribute('role');
    if (!attribute)
        return null;
    const role = attribute.trim().split(/\s+/)[0].toLowerCase();
    if (role === 'menuitemcheckbox' || role === 'menuitemradio')
        return 'menuitem';
    if (role === 'textbox' && el.getAttribute('aria-multiline') === 'true')
        return 'textarea';
    if (role === 'image')
        return 'img';
    return role;
};
const editable = (el) =>
    el.isContentEditable && !(el.parentElement && el.parentElement.isContentEditable);
// The role of an element: a control's, a block's, "img", "none" for a presentational element,
// or null for a container.
const roleOf = (el) => {
    const explicit = explicitRole(el);
    if (explicit &&
        (CONTROL_ROLES.has(explicit) || BLOCK_ROLES.has(explicit) || explicit === 'textarea' ||
         explicit === 'img')) {
        return explicit;
    }
    const tag = el.tagName;
    switch (tag) {
        case 'A':
        case 'AREA':
            return el.hasAttribute('href') ? 'link' : null;
        case 'BUTTON':
        case 'SUMMARY':
            return 'button';
        case 'TEXTAREA':
            return 'textarea';
        case 'SELECT':
            return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
        case 'INPUT': {
            const t = typeOf(el);
            if (t === 'hidden')
                return null;
            if (t === 'range')
                return 'slider';
            if (t === 'checkbox' || t === 'radio')
                return t;
            if (t === 'button' || t === 'submit' || t === 'reset' || t === 'image' ||
                t === 'file') {
                return 'button';
            }
            if (t === 'search')
                return 'searchbox';
            if (t === 'number')
                return 'spinbutton';
            return 'textbox';
        }
        case 'IMG':
            return (el.getAttribute('alt') || '').trim() ? 'img' : null;
        case 'TD':
            return el.closest('[role=grid],[role=treegrid]') ? 'gridcell' : 'cell';
        case 'TH':
            return el.getAttribute('scope') === 'row' ? 'rowheader' : 'columnheader';
        default:
            break;
    }
    if (BLOCK_TAGS[tag])
        return BLOCK_TAGS[tag];
    if (editable(el))
        return 'textbox';
    if (explicit === 'none' || explicit === 'presentation')
        return 'none';
    return null;
};
const isControlRole = (role) => role !== null && (CONTROL_ROLES.has(role) || role === 'textarea');

const nameOf = (el, seen) => {
    if (seen.has(el))
        return '';
    seen.add(el);
    const labelledBy = el.getAttribute('aria-labelledby');
    if (labelledBy) {
        const names = [];
        const root = el.getRootNode();
        const tree = typeof root.getElementById === 'function' ? root : d;
        for (const id of labelledBy.split(/\s+/)) {
            const target = id ? tree.getElementById(id) : null;
            const name = target ? nameOf(target, seen) : '';
            if (name)
                names.push(name);
        }
        if (names.length)
            return names.join(' ');
    }
    const label = el.getAttribute('aria-label');
    if (label && label.trim())
        return collapse(label);
    const tag = el.tagName;
    if (el.labels && el.labels.length) {
        const names = [];
        for (const l of el.labels) {
            const name = nameOf(l, seen);
            if (name)
                names.push(name);
        }
        if (names.length)
            return names.join(' ');
    }
    const t = typeOf(el);
    if (tag === 'INPUT' && (t === 'button' || t === 'submit' || t === 'reset')) {
        if (el.value)
            return collapse(el.value);
        return t === 'reset' ? 'Reset' : t === 'submit' ? 'Submit' : '';
    }
    const alt = el.getAttribute('alt');
    if (alt && alt.trim())
        return collapse(alt);
    if (tag !== 'INPUT' && tag !== 'TEXTAREA' && tag !== 'SELECT') {
        const parts = [];
        for (const child of (shadowOf(el) || el).childNodes) {
            if (child.nodeType === 3) {
                parts.push(child.data);
            } else if (
                child.nodeType === 1 && !SKIPPED_TAGS.has(child.tagName) &&
                child.getAttribute('aria-hidden') !== 'true') {
                parts.push(nameOf(child, seen));
            }
        }
        const text = collapse(parts.join(' '));
        // An icon's glyph ("🗑", "×") says nothing of what the press does; its title does.
        if (text && (/[\p{L}\p{N}]/u.test(text) || !(el.getAttribute('title') || '').trim()))
            return text;
    }
    const title = el.getAttribute('title');
    if (title && title.trim())
        return collapse(title);
    const placeholder = el.getAttribute('placeholder');
    if (placeholder && placeholder.trim())
        return collapse(placeholder);
    if (tag === 'INPUT' && t === 'file')
        return 'Choose File';
    return '';
};
const nameCache = new Map();
const name = (el) => {
    let n = nameCache.get(el);
    if (n === undefined) {
        n = cut(nameOf(el, new Set()), 400);
        nameCache.set(el, n);
    }
    return n;
};

let focused = d.activeElement;
while (focused && shadowOf(focused) && shadowOf(focused).activeElement) {
    focused = shadowOf(focused).activeElement;
}

// A list shows this many of its options.
const OPTIONS_SHOWN = 20;

// ---- Payments ----

// A payment card's fields, by what the page tells the browser to fill in or by their words.
const CARD_WORDS = new RegExp(
    'card.?num|credit.?card|debit.?card|cc.?(num|number|csc|cvc|exp)|\\bcvc\\b|\\bcvv|' +
        '\\bcsc\\b|security.?code|expir|kartennummer|kreditkarte|prüfnummer|' +
        'num[eé]ro de (la )?carte|carte bancaire|cryptogramme|n[uú]mero de (la )?tarjeta|' +
        'numero (di |della )?carta|carta di credito|codice di sicurezza',
    'i');
const luhn = (digits) => {
    let sum = 0;
    for (let i = 0; i < digits.length; i++) {
        let n = digits.charCodeAt(digits.length - 1 - i) - 48;
        if (i % 2 === 1) {
            n *= 2;
            if (n > 9)
                n -= 9;
        }
        sum += n;
    }
    return sum % 10 === 0;
};
const isCardField = (el) => {
    if (el.tagName !== 'INPUT' && el.tagName !== 'SELECT')
        return false;
    const t = typeOf(el);
    if (t === 'hidden' || t === 'checkbox' || t === 'radio' || t === 'submit' || t === 'button')
        return false;
    const fill = (el.getAttribute('autocomplete') || '').toLowerCase();
    if (/(^|\s)cc-/.test(fill))
        return true;
    const words = [
        el.name, el.id, el.getAttribute('placeholder'), el.getAttribute('aria-label'),
        el.getAttribute('data-label'), name(el)
    ].join(' ');
    if (CARD_WORDS.test(words))
        return true;
    const digits = (el.value || '').replace(/[\s-]/g, '');
    return /^\d{13,19}$/.test(digits) && luhn(digits);
};
// The hosts of the document's open shadow roots, at any depth, found once when first needed: a
// card form or a sign-in often lives in a component's shadow root, where querySelectorAll does
// not look.
let shadowHosts = null;
const hostsOfShadows = () => {
    if (shadowHosts === null) {
        shadowHosts = [];
        const look = (root) => {
            const all = root.querySelectorAll('*');
            for (let i = 0; i < all.length && shadowHosts.length < 400; i++) {
                if (shadowOf(all[i])) {
                    shadowHosts.push(all[i]);
                    look(shadowOf(all[i]));
                }
            }
        };
        look(d);
    }
    return shadowHosts;
};
// Whether `node` lies in `scope`, its shadow roots included.
const within = (scope, node) => {
    for (let n = node; n; n = parentOf(n)) {
        if (n === scope)
            return true;
    }
    return false;
};
const shadowsIn = (scope) =>
    hostsOfShadows().filter((host) => scope === d || host === scope || within(scope, host));
// The elements of `scope` that match `selector`, in its open shadow roots at any depth too.
const deepAll = (scope, selector) => {
    const found = Array.from(scope.querySelectorAll(selector));
    for (const host of shadowsIn(scope))
        found.push(...shadowOf(host).querySelectorAll(selector));
    return found;
};
const deepHas = (scope, selector) => {
    if (scope.querySelector(selector))
        return true;
    return shadowsIn(scope).some((host) => !!shadowOf(host).querySelector(selector));
};
// The card fields a form or part of a page shows, at most the first 200 fields looked at.
const cardScopes = new Map();
const holdsCard = (scope) => {
    let holds = cardScopes.get(scope);
    if (holds === undefined) {
        holds = false;
        const fields = deepAll(scope, 'input,select');
        for (let i = 0; i < fields.length && i < 200 && !holds; i++)
            holds = isCardField(fields[i]) && shownControl(fields[i]);
        cardScopes.set(scope, holds);
    }
    return holds;
};
// A password field the form or part of the page shows: it is a sign-in.
const PASSWORDS = 'input[type="password" i]';
let pagePasswords;
const passwordScopes = new Map();
const holdsPassword = (scope) => {
    if (pagePasswords === undefined)
        pagePasswords = deepHas(d, PASSWORDS);
    if (!pagePasswords)
        return false;
    let holds = passwordScopes.get(scope);
    if (holds === undefined) {
        holds = deepAll(scope, PASSWORDS).some((field) => shownControl(field));
        passwordScopes.set(scope, holds);
    }
    return holds;
};

// A way to pay the page already knows: a saved card named by its last four digits ("Visa ending
// 1111", "•••• 4242"), in the five languages.
const SAVED_METHOD = new RegExp(
    '(?:card|visa|master\\s?card|amex|american express|maestro|discover|carta|karte|carte|' +
        'tarjeta|cb)\\b[^\\n]{0,40}?(?:ending|ends|endet|endend|mit endung|termina|terminante|' +
        'termin[ée]e|se terminant|finissant|terminada|acaba)\\b[^\\d\\n]{0,12}\\d{4}\\b|' +
        // However the page words it ("Karte mit Endziffern 1111", "Visa 1111"): a card's word,
        // then its last four digits closing the line.
        '(?<![a-z])(?:card|visa|master\\s?card|amex|american express|maestro|carta|karte|carte|' +
        'tarjeta)\\b[^\\n\\d]{0,40}(?<![/.,:-])\\b\\d{4}(?:[^\\S\\n]|[).])*$|' +
        '(?:[•*·●∙]{2,}|[xX]{4})(?:[\\s-]?(?:[•*·●∙]{2,}|[xX]{4})){0,3}[\\s-]?\\d{4}\\b',
    'im');

// An amount of money as pages write it: a currency sign, code or word before or after the
// number, in any script ("€ 19.90", "24,90 zł", "¥3,200", "3.200円").
const MONEY_NUMBER =
    '\\d{1,3}(?:[ .,\'\u00a0\u202f]\\d{3})*(?:[.,]\\d{1,2})?|\\d+(?:[.,]\\d{1,2})?';
const MONEY_SIGN = '[€$£¥₹₩₽₺₪₫₴₦฿₱₲₵₡₭₮₸₼₾]|円|元|圓|' +
    '(?<![\\p{L}\\p{N}])(?:zł|Kč|kr|Ft|lei|лв|руб|грн|CHF|Fr|' +
    'EUR|USD|GBP|SEK|NOK|DKK|PLN|CZK|HUF|RON|BGN|TRY|RUB|UAH|JPY|CNY|RMB|HKD|TWD|KRW|INR|' +
    'ILS|AUD|CAD|NZD|SGD|BRL|MXN|ZAR|AED|SAR|THB|IDR|MYR|PHP)\\.?(?![\\p{L}])';
// An amount never runs over a line's end: "Lumo 2" above "€ 49.00" is no "2 €".
const MONEY = new RegExp(
    '(?:' + MONEY_SIGN + ')[^\\S\\n]?(?:' + MONEY_NUMBER + ')(?!\\d)|(?<![\\d.,])(?:' +
        MONEY_NUMBER + ')[^\\S\\n]?(?:' + MONEY_SIGN + ')',
    'gu');
// Words that make an amount the sum to pay: the gate's five languages, then other languages in
// their own scripts. Words of scripts that put no blanks between words stand anywhere.
const TOTAL_PHRASES = [
    'total', 'totale', 'gesamt\\p{L}*', 'summe', 'endbetrag', 'montant', 'importe', 'amount due',
    'to pay', 'order total', 'da pagare', 'a pagar', 'zu zahlen', 'à payer', 'totaal',
    'te betalen', 'σύνολο', 'συνολικό', 'πληρωτέο', 'do zapłaty', 'razem', 'suma', 'łącznie',
    'итого', 'всего', 'к оплате', 'celkem', 'k úhradě', 'spolu', 'totalt', 'att betala',
    'i alt', 'yhteensä', 'összesen', 'fizetendő', 'toplam', 'ödenecek', 'jumlah', 'tổng cộng',
    'المجموع', 'الإجمالي', 'סה"כ', 'סה״כ', 'לתשלום'
];
const TOTAL_PHRASES_UNSPACED = ['合計', '総額', 'お支払い金額', 'ご請求額', '总计', '合计', '總計',
                                '应付', '應付', '합계', '총액', '결제 금액'];
const TOTAL_WORDS = new RegExp(
    '(?<![\\p{L}\\p{N}])(?:' + TOTAL_PHRASES.join('|') + ')(?![\\p{L}])|' +
        TOTAL_PHRASES_UNSPACED.join('|'),
    'iu');
const amountsIn = (text) => Array.from(new Set((text.match(MONEY) || []).map(collapse)));
// An amount as a number, to tell the larger of two: the last separator followed by one or two
// digits is the decimal point, the others group thousands.
const amountValue = (amount) => {
    const number = (amount.match(/\d[\d .,'\u00a0\u202f]*/) || [''])[0].replace(/[^\d.,]/g, '');
    const decimal = number.match(/[.,](\d{1,2})$/);
    const whole = (decimal ? number.slice(0, -decimal[0].length) : number).replace(/[.,]/g, '');
    return Number(whole + (decimal ? '.' + decimal[1] : '')) || 0;
};
// The amounts of one line that are no add-on's: "(+ € 6.00)" is added to something else.
const lineAmounts = (line) => {
    const found = [];
    for (const m of line.matchAll(MONEY)) {
        if (!line.slice(Math.max(0, m.index - 3), m.index).trim().endsWith('+'))
            found.push(collapse(m[0]));
    }
    return found;
};
const largest = (amounts) =>
    amounts.reduce((a, b) => (amountValue(b) > amountValue(a) ? b : a), amounts[0]);
// The total of a text: the amounts a total word names on its own line (or on the line right
// below it when that line is the amount alone), the largest of them; of several totals, the
// largest. An amount on another line that has words of its own (a line item, an add-on) is never
// a total's, so a total the page draws as a picture comes to none.
const totalIn = (text) => {
    const lines = text.split('\n');
    let best = '';
    for (let i = 0; i < lines.length; i++) {
        const at = lines[i].search(TOTAL_WORDS);
        if (at < 0)
            continue;
        let amounts = lineAmounts(lines[i].slice(at));
        if (!amounts.length && i + 1 < lines.length &&
            !/\p{L}/u.test(lines[i + 1].replace(MONEY, '')))
            amounts = lineAmounts(lines[i + 1]);
        if (!amounts.length)
            continue;
        const amount = largest(amounts);
        if (!best || amountValue(amount) > amountValue(best))
            best = amount;
    }
    return best;
};
// Whether the text names a total whose figure it does not show: a short line of a total's words
// without a digit, no amount on the line below it.
const unshownTotalIn = (text) => {
    const lines = text.split('\n');
    return lines.some((line, i) => line.length <= 60 && TOTAL_WORDS.test(line) &&
                       !/\p{N}/u.test(line) &&
                       !(i + 1 < lines.length && lineAmounts(lines[i + 1]).length));
};
// Elements that begin a line of their own in the text a person reads.
const LINE_TAGS = new Set([
    'P', 'DIV', 'LI', 'TR', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'SECTION', 'ARTICLE', 'HEADER',
    'FOOTER', 'MAIN', 'ASIDE', 'NAV', 'FORM', 'FIELDSET', 'TABLE', 'UL', 'OL', 'DL', 'DT', 'DD',
    'BR', 'BLOCKQUOTE', 'FIGURE', 'FIGCAPTION', 'LEGEND', 'CAPTION', 'DIALOG', 'ADDRESS', 'PRE'
]);
// The text a style sheet puts before or after an element: only quoted strings are words
// (counters and attributes are not read).
const generated = (el, which) => {
    const content = getComputedStyle(el, which).content;
    if (!content || content === 'none' || content === 'normal')
        return '';
    const parts = content.match(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g);
    return parts ? parts.map((p) => p.slice(1, -1).replace(/\\(.)/g, '$1')).join('') : '';
};
// The page's text as the browser shows it, lines apart: its words, the names of its images, what
// style sheets add before and after elements, and what its shadow roots hold (closed ones the
// driver handed over too). Looks at most 5000 elements.
const shownText = () => {
    const out = [];
    let looked = 0;
    const walk = (node) => {
        for (const child of childrenOf(node)) {
            if (child.nodeType === 3) {
                out.push(child.data.replace(/\s+/g, ' '));
                continue;
            }
            if (child.nodeType !== 1 || SKIPPED_TAGS.has(child.tagName) || ++looked > 5000 ||
                !child.checkVisibility({checkVisibilityCSS: true}))
                continue;
            const line = LINE_TAGS.has(child.tagName);
            if (line)
                out.push('\n');
            out.push(generated(child, '::before'));
            if (child.tagName === 'SELECT') {
                // A list shows the options chosen in it.
                out.push(' ' + Array.from(child.selectedOptions, (o) => o.label).join(', ') + ' ');
            } else if (child.tagName === 'IMG' || explicitRole(child) === 'img') {
                const named = child.getAttribute('alt') || child.getAttribute('aria-label') || '';
                out.push(' ' + collapse(named) + ' ');
            } else if (!FRAME_TAGS.has(child.tagName)) {
                walk(child);
            }
            out.push(generated(child, '::after'));
            if (line)
                out.push('\n');
            else if (child.tagName === 'TD' || child.tagName === 'TH')
                out.push(' ');
        }
    };
    walk(d.body);
    return out.join('').replace(/[^\S\n]+/g, ' ').replace(/ ?\n\s*/g, '\n').trim().slice(0, 20000);
};
// The text an element shows, for a stretch of page short enough to stand beside a control (a
// longer one gives null without laying its text out).
const textCache = new Map();
// Its lines stay apart, so that an amount is read within one line.
const textOf = (el) => {
    let t = textCache.get(el);
    if (t === undefined) {
        t = (el.textContent || '').length > 3000 ?
            null :
            (el.innerText || '').replace(/[^\S\n]+/g, ' ').replace(/ ?\n[\s]*/g, '\n').trim();
        textCache.set(el, t);
    }
    return t;
};
// Lines that only name a list of what is bought, not an item of it.
const SUMMARY_TITLES = new RegExp(
    '^(order summary|summary|your order|your basket|basket|cart|your cart|trip|your trip|' +
        'riepilogo( (dell.)?ordine)?|il tuo ordine|carrello|zusammenfassung|ihre bestellung|' +
        'bestellübersicht|warenkorb|récapitulatif|votre commande|panier|' +
        'resumen( del pedido)?|tu pedido|carrito|checkout|payment|kasse|paiement|pago|pagamento)$',
    'i');
const SUMMARIES =
    '[class*="summary" i],[id*="summary" i],[class*="order" i],[id*="order" i],[class*="basket" i],' +
    '[class*="cart" i],[aria-label*="summary" i],[aria-label*="order" i],[itemprop="name"],' +
    '[class*="item" i],[class*="product" i]';
// Class and id words of an order summary ("order-summary", "cart_item"), not of a "border".
const SUMMARY_NAMES = /(^|[-_\s])(summary|order|basket|cart|item|product)s?([-_\s]|$)/i;
// What is bought, as the page's order summary first names it (once per part of the page).
const itemCache = new Map();
const orderItem = (scope) => {
    let item = itemCache.get(scope);
    if (item === undefined) {
        item = summaryItem(scope);
        itemCache.set(scope, item);
    }
    return item;
};
const summaryItem = (scope) => {
    for (const summary of deepAll(scope, SUMMARIES)) {
        if (summary.tagName === 'FORM' || summary === d.body ||
            summary.matches('a,button,input,select,textarea,label,[role="button"]'))
            continue;
        const named = summary.getAttribute('itemprop') === 'name' ||
            SUMMARY_NAMES.test(summary.getAttribute('class') || '') ||
            SUMMARY_NAMES.test(summary.id || '') ||
            /summary|order/i.test(summary.getAttribute('aria-label') || '');
        if (!named)
            continue;
        const text = summary.innerText || '';
        for (const raw of text.split('\n')) {
            const line = collapse(raw);
            // An add-on ("Gift wrapping (+ € 6.00)") is not what is bought.
            if (!line || !/\p{L}/u.test(line) || SUMMARY_TITLES.test(line) ||
                TOTAL_WORDS.test(line) || SAVED_METHOD.test(line) || line.length > 120 ||
                lineAmounts(line).length < amountsIn(line).length)
                continue;
            return cut(collapse(line.replace(MONEY, '')), 80);
        }
    }
    return '';
};
// The page's first heading, as a person reads what the page is for.
const headingOf = () => {
    for (const heading of deepAll(d, 'h1,[role="heading"][aria-level="1"]')) {
        if (visible(heading)) {
            const text = collapse(heading.innerText || '');
            if (text)
                return cut(text, 120);
        }
    }
    return '';
};
// The line of `text` that names a saved way to pay, or nothing.
const savedIn = (text) => {
    for (const raw of text.split('\n')) {
        if (SAVED_METHOD.test(raw))
            return cut(collapse(raw), 80);
    }
    return '';
};
// What the document shows of its order: the total, what is bought, whether it holds card fields
// (in its shadow roots too), a saved way to pay, and its heading.
let orderCache;
const order = () => {
    if (orderCache === undefined) {
        const body = (d.body.innerText || '')
                         .slice(0, 20000)
                         .replace(/[^\S\n]+/g, ' ')
                         .replace(/ ?\n\s*/g, '\n');
        orderCache = {amount: totalIn(body), item: orderItem(d.body)};
        let saved = savedIn(body);
        // What only the browser's rendering shows (a style sheet's words, an image's name, a
        // shadow root's text) is read when the plain text does not tell.
        if (!orderCache.amount || !saved) {
            const shown = shownText();
            orderCache.amount = orderCache.amount || totalIn(shown);
            saved = saved || savedIn(shown);
            if (!orderCache.amount && unshownTotalIn(shown) && deepHas(d, 'canvas,img,svg'))
                orderCache.total = true;
        }
        if (orderCache.amount)
            orderCache.total = true;
        if (holdsCard(d))
            orderCache.card = true;
        if (saved)
            orderCache.saved = saved;
        const heading = headingOf();
        if (heading)
            orderCache.heading = heading;
    }
    return orderCache;
};
// Whether some control showed a payment: only then is the document's order read whole.
let paying = false;
// Names a page gives its primary or order button ("btn-primary", "place-order", "cta").
const PRIMARY_NAMES =
    /(^|[-_\s])(primary|cta|submit|confirm|checkout|pay|payment|place-?order|buy|purchase)([-_\s]|$)/i;
const FILLED_FIELDS = 'select,textarea,input:not([type="hidden" i]):not([type="submit" i])' +
    ':not([type="button" i]):not([type="image" i]):not([type="reset" i])';
// Whether pressing `el` sends its form: a submit button, the form's own.
const submitsForm = (el) => {
    if (!el.form)
        return false;
    if (el.tagName === 'BUTTON')
        return (el.getAttribute('type') || 'submit').trim().toLowerCase() === 'submit';
    const t = typeOf(el);
    return el.tagName === 'INPUT' && (t === 'submit' || t === 'image');
};
// A search form's submit looks for things; it orders nothing.
const searches = (form) => form.getAttribute('role') === 'search' ||
    !!form.closest('[role="search"],search') || deepHas(form, 'input[type="search" i]');
const isPrimary = (el) => (submitsForm(el) && !searches(el.form)) ||
    PRIMARY_NAMES.test(
        [el.getAttribute('class'), el.id, el.getAttribute('data-testid'), el.getAttribute('name')]
            .join(' '));
// The part of the page a press belongs to: its form, else the nearest element around it that
// holds fields or frames (a few levels up at most).
const scopeOf = (el) => {
    if (el.form)
        return el.form;
    for (let a = parentOf(el), up = 0; a && a !== d.body && up < 6; a = parentOf(a), up++) {
        if (deepHas(a, 'input,select,iframe'))
            return a;
    }
    return null;
};
// What a button or link shows of a payment: it sends a form that holds card fields (or frames),
// the amount beside it (a total when a total word names it), what is bought, and whether it is
// the form's submit or the page's primary button.
const payOf = (el) => {
    const pay = {};
    const scope = scopeOf(el);
    if (scope) {
        if (holdsCard(scope))
            pay.card = true;
        const frames = [];
        for (const frame of deepAll(scope, 'iframe,frame')) {
            if (frames.length < 8)
                frames.push(numberOf(frame));
        }
        if (frames.length)
            pay.frames = frames;
    }
    // The amount on the control itself, else the first stretch of page around it that shows
    // one amount, or names a total.
    const own = amountsIn(name(el));
    if (own.length === 1) {
        pay.amount = own[0];
    } else {
        for (let a = parentOf(el), up = 0; a && a !== d.documentElement && up < 5;
             a = parentOf(a), up++) {
            const text = textOf(a);
            if (text === null)
                break;
            const total = totalIn(text);
            if (total) {
                pay.amount = total;
                pay.total = true;
                break;
            }
            // A total drawn as a picture: an add-on's or a line's amount beside it is not it.
            if (unshownTotalIn(text))
                break;
            const amounts = Array.from(new Set(text.split('\n').flatMap(lineAmounts)));
            if (amounts.length === 1) {
                pay.amount = amounts[0];
                break;
            }
            if (amounts.length > 1)
                break;
        }
    }
    if (pay.card || pay.amount) {
        paying = true;
        const item = orderItem(scope || d.body) || order().item;
        if (item)
            pay.item = item;
        if (!pay.amount && order().amount) {
            pay.amount = order().amount;
            pay.total = true;
        }
    }
    if (isPrimary(el))
        pay.primary = true;
    // A press that sends a form of fields a person fills holding nothing of a payment (no card
    // fields, frames, saved way to pay, total or amount): the "Next" of an address form beside the
    // basket pays nothing itself. A form of a button alone is no step of its own.
    if (el.form && !pay.card && !pay.frames &&
        Array.from(el.form.elements).some((c) => c.matches(FILLED_FIELDS) && shownControl(c))) {
        const text = textOf(el.form);
        if (text !== null && !SAVED_METHOD.test(text) && !TOTAL_WORDS.test(text) &&
            !amountsIn(text).length)
            pay.apart = true;
    }
    return pay;
};
// What pressing Return in a field sends: its form, by the form's own submit button (its name
// said as the press), or a form without one, by whether it holds card fields.
const formPays = new Map();
const fieldPay = (el) => {
    const form = el.form;
    if (!form)
        return {};
    let pay = formPays.get(form);
    if (pay === undefined) {
        const submit = Array.from(form.elements).find((c) => submitsForm(c) && !c.disabled);
        if (submit) {
            pay = payOf(submit);
            pay.press = name(submit);
        } else {
            pay = holdsCard(form) ? {card: true} : {};
        }
        formPays.set(form, pay);
    }
    return pay;
};
// Whether pressing a button sends a sign-in, or a field is one of a sign-in's: the part of the
// page it belongs to shows a password field.
const inSignIn = (el) => {
    if (pagePasswords === undefined)
        pagePasswords = deepHas(d, PASSWORDS);
    if (!pagePasswords)
        return false;
    const scope = el.form || scopeOf(el);
    return !!scope && holdsPassword(scope);
};

// A control's value, states and what else it shows. A password field's value is never read.
const controlLine = (depth, role, el) => {
    let value = '';
    let states = 0;
    const extra = {};
    const tag = el.tagName;
    const t = typeOf(el);
    if (t === 'checkbox' || t === 'radio') {
        extra.checked = el.checked;
    } else if (role === 'checkbox' || role === 'radio' || role === 'switch') {
        const checked = el.getAttribute('aria-checked');
        if (checked === 'true' || checked === 'false')
            extra.checked = checked === 'true';
    }
    if (t === 'password') {
        states |= 2;
        extra.filled = el.value !== '';
    } else if (tag === 'SELECT') {
        value = Array.from(el.selectedOptions, (o) => o.label).join(', ');
        const options = el.options;
        extra.options = [];
        for (let i = 0; i < options.length && i < OPTIONS_SHOWN; i++)
            extra.options.push(cut(collapse(options[i].label), 80));
        if (options.length > OPTIONS_SHOWN)
            extra.more = options.length - OPTIONS_SHOWN;
    } else if (
        (tag === 'INPUT' && t !== 'checkbox' && t !== 'radio' && t !== 'file' &&
         role !== 'button') ||
        tag === 'TEXTAREA') {
        value = el.value;
    } else if (role === 'textbox' && el.isContentEditable) {
        value = el.innerText;
        states |= 4;
    }
    if (el === focused)
        states |= 1;
    if (isCardField(el))
        extra.card = true;
    let pay = null;
    if (role === 'button' || role === 'link') {
        pay = payOf(el);
    } else if (tag === 'INPUT' && role !== 'checkbox' && role !== 'radio' && role !== 'slider') {
        pay = fieldPay(el);
    }
    if (pay && Object.keys(pay).length)
        extra.pay = pay;
    // A link leaves the page; a button or a field may send its sign-in.
    if (role !== 'link' && inSignIn(el))
        extra.login = true;
    return [depth, role, name(el), numberOf(el), cut(value || '', 1000), states, extra];
};

// ---- What is left out ----

const left = {
    above: 0,
    below: 0,
    textAbove: false,
    textBelow: false
};
// Controls under an element, counted natively by tag (links without an address included) and
// by role; hidden ones too: the count is a hint of what scrolling brings.
const COUNTED_TAGS = ['a', 'button', 'input', 'select', 'textarea', 'summary'];
const controlsUnder = (el) => {
    let n = 0;
    for (const tag of COUNTED_TAGS)
        n += el.getElementsByTagName(tag).length;
    for (const r of el.querySelectorAll('[role]')) {
        if (CONTROL_ROLES.has(explicitRole(r)))
            n++;
    }
    return n;
};
const controlsIn = (el) => {
    if (el.nodeType !== 1)
        return 0;
    return (isControlRole(roleOf(el)) ? 1 : 0) + (el.firstElementChild ? controlsUnder(el) : 0);
};
// Counts what a skipped element holds, on the side of the region where it lies.
const leave = (count, below) => {
    if (below) {
        left.below += count;
        left.textBelow = true;
    } else {
        left.above += count;
        left.textAbove = true;
    }
};

// Elements laid out outside their ancestors' boxes (fixed bars, banners, dialogs) are found by
// what lies on screen, so that their ancestors are not skipped for lying elsewhere.
const keep = new Set();
const scroller = d.scrollingElement || d.documentElement;
if (scroller.scrollHeight > vh || scroller.scrollWidth > vw) {
    for (const fx of [0.1, 0.5, 0.9]) {
        for (const fy of [0.05, 0.5, 0.95]) {
            let el = d.elementFromPoint(vw * fx, vh * fy);
            while (el && !keep.has(el)) {
                keep.add(el);
                el = el.parentElement || (el.getRootNode() && el.getRootNode().host) || null;
            }
        }
    }
}
const keptChildren = new Map();
for (const el of keep) {
    const parent = el.parentNode;
    if (!parent)
        continue;
    const list = keptChildren.get(parent);
    if (list)
        list.push(el);
    else
        keptChildren.set(parent, [el]);
}

// ---- The walk ----

const lines = [];
let elements = 0;  // as the page mapper counts them
const stopAt = performance.now() + (budget || 4000);
let partial = false;
const full = () => elements >= limit || (partial = partial || performance.now() > stopAt);

const visible = (el) => el.checkVisibility({checkOpacity: true, checkVisibilityCSS: true});
// A control drawn see-through (a styled check box's input) is still there to click.
const shownControl = (el) => el.checkVisibility({checkVisibilityCSS: true});
// True when the element's content may be drawn outside its own box.
const overflows = (el) =>
    el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1;
const childrenOf = (el) => {
    if (shadowOf(el))
        return shadowOf(el).childNodes;
    if (el.tagName === 'SLOT') {
        const assigned = el.assignedNodes();
        return assigned.length ? assigned : el.childNodes;
    }
    return el.childNodes;
};

// A label whose text already names the control it labels says nothing of its own.
const namesItsControl = (label) => {
    const control = label.control;
    if (!control || empty(control.getBoundingClientRect()))
        return false;
    const text = collapse(label.textContent || '');
    return text === '' || name(control).includes(text);
};

// ---- What covers a control ----

const DIALOGS = 'dialog[open],[role="dialog"],[role="alertdialog"],[aria-modal="true"]';
const parentOf = (n) => n.parentElement || (n.parentNode && n.parentNode.host) || null;
const onScreen = (r) => r.bottom > 0 && r.top < vh && r.right > 0 && r.left < vw;
// The element a click at (x, y) reaches, inside open shadow roots too.
const hitAt = (x, y) => {
    let hit = d.elementFromPoint(x, y);
    while (hit && shadowOf(hit)) {
        const inner = shadowOf(hit).elementFromPoint(x, y);
        if (!inner || inner === hit)
            break;
        hit = inner;
    }
    return hit;
};
// Whether a click on `hit` reaches `el`: it is `el`, lies inside it or inside one of its labels.
const reaches = (el, hit) => {
    for (let n = hit; n; n = parentOf(n)) {
        if (n === el || (n.tagName === 'LABEL' && n.control === el))
            return true;
    }
    return false;
};
// Whether what lies over a control stays over it once the control is scrolled to the middle of
// the view, as a click does: a modal dialog, or a dialog or fixed layer across the middle. Bars
// along an edge of the view are scrolled away from.
const coveredBy = (hit, el) => {
    for (let n = hit; n && !n.contains(el); n = parentOf(n)) {
        const dialog = n.matches(DIALOGS);
        if (dialog && n.matches(':modal'))
            return true;
        const position = getComputedStyle(n).position;
        if (dialog || position === 'fixed' || position === 'sticky') {
            const b = n.getBoundingClientRect();
            return b.top <= vh / 2 && b.bottom >= vh / 2;
        }
    }
    return false;
};
const covered = (el, r) => {
    const x = Math.min(Math.max(r.left + r.width / 2, 0), vw - 1);
    const y = Math.min(Math.max(r.top + r.height / 2, 0), vh - 1);
    const hit = hitAt(x, y);
    return !!hit && !reaches(el, hit) && coveredBy(hit, el);
};

let listed = 0;  // controls listed, or not shown
let shownOnScreen = 0;      // controls listed that lie on screen
let cutShort = false;       // the limit left controls out
let lastNode = null;        // the last element listed
const listedControls = [];  // [element, number]
const emitControl = (depth, role, el, r) => {
    if (beforeStart(el)) {
        left.above++;
        return;
    }
    if (full()) {
        left.below++;
        cutShort = true;
        return;
    }
    listed++;
    if (!shownControl(el))
        return;
    const line = controlLine(depth, role, el);
    if (onScreen(r)) {
        shownOnScreen++;
        if (covered(el, r))
            line[6].covered = true;
    }
    listedControls.push([el, line[3]]);
    lastNode = el;
    // Named, or a field: the mapper lists it.
    if (line[2] || line[4] || role === 'textbox' || role === 'textarea' || role === 'searchbox' ||
        role === 'combobox' || role === 'listbox' || role === 'spinbutton') {
        elements++;
    }
    lines.push(line);
};

// Text lines and the element each stands for: [index in lines, element].
const textLines = [];

// A run of inline text between blocks and controls becomes one static text.
let run = null;
const flush = (depth) => {
    if (!run)
        return;
    const text = collapse(run.parts.join(''));
    const first = run.first;
    const last = run.last;
    run = null;
    if (!text || full())
        return;
    const range = d.createRange();
    range.setStartBefore(first);
    range.setEndAfter(last);
    const r = range.getBoundingClientRect();
    if (empty(r))
        return;
    if (!inRegion(r)) {
        leave(0, r.bottom > regionTop);
        return;
    }
    const parent = first.parentElement;
    if ((parent && !visible(parent)) || beforeStart(first))
        return;
    textLines.push([lines.length, parent, true]);
    lines.push([depth, 'statictext', cut(text, 400), 0]);
    elements++;
    lastNode = parent;
};
const addText = (node, text) => {
    if (!run)
        run = {parts: [], first: node, last: node};
    run.parts.push(text);
    run.last = node;
};

// Blocks of running text, whose links are part of what they say.
const PROSE_ROLES =
    new Set(['paragraph', 'heading', 'blockquote', 'caption', 'term', 'definition']);

// The text of a block: its own words, not the names of its controls nor of labels that name them
// (so that a list item or a cell does not repeat what its links say); the links of running text
// keep their words in it. `controls` gathers the controls to list after it.
const blockText = (el, controls, state) => {
    for (const child of childrenOf(el)) {
        if (child.nodeType === 3) {
            state.parts.push(child.data);
            if (/[\p{L}\p{N}]/u.test(child.data))
                state.own = true;
            continue;
        }
        if (child.nodeType !== 1 || SKIPPED_TAGS.has(child.tagName) ||
            FRAME_TAGS.has(child.tagName) || hidden(child))
            continue;
        const role = roleOf(child);
        if (isControlRole(role)) {
            controls.push([role, child]);
            if (role === 'link' && state.prose)
                state.parts.push(' ' + name(child) + ' ');
            continue;
        }
        if (role === 'img')
            continue;
        if (child.tagName === 'LABEL' && namesItsControl(child)) {
            blockText(child, controls, {parts: [], own: false, prose: false});
            continue;
        }
        if (!child.checkVisibility())
            continue;
        const inline = INLINE_TAGS.has(child.tagName);
        if (!inline)
            state.parts.push(' ');
        blockText(child, controls, state);
        if (!inline)
            state.parts.push(' ');
    }
};

// The name of the dialog being listed, whose heading says it already.
let dialogTitle = null;

// `quiet`: only the block's controls are listed (a label that names its field).
const block = (depth, role, el, quiet) => {
    const controls = [];
    const state = {parts: [], own: false, prose: PROSE_ROLES.has(role)};
    blockText(el, controls, state);
    let inner = depth;
    const text = collapse(state.parts.join(''));
    // A dialog's heading is already its name.
    if (role === 'heading' && dialogTitle !== null && text === dialogTitle)
        quiet = true;
    if (state.own && !quiet && !full() && visible(el) && !beforeStart(el)) {
        textLines.push([lines.length, el]);
        lines.push([depth, role, cut(text, 400), 0]);
        elements++;
        lastNode = el;
        inner = depth + 1;
    }
    for (const [controlRole, control] of controls) {
        const r = control.getBoundingClientRect();
        if (empty(r))
            continue;
        if (!inRegion(r)) {
            leave(1, r.bottom > regionTop);
            continue;
        }
        emitControl(inner, controlRole, control, r);
    }
};

// The origin a frame's document has: its own when this world may look into it, else the one its
// address names (an address-less frame shares its parent's).
const originOf = (frame) => {
    try {
        const own = frame.contentWindow.location.origin;
        if (own && own !== 'null')
            return own;
    } catch (e) {
    }
    try {
        const origin = new URL(frame.getAttribute('src') || 'about:blank', d.baseURI).origin;
        return origin && origin !== 'null' ? origin : location.origin;
    } catch (e) {
        return location.origin;
    }
};
// The frames listed, by number: the driver reads each in a world of its own.
const frames = [];
const frameLine = (depth, el) => {
    const r = el.getBoundingClientRect();
    if (empty(r) || !visible(el))
        return;
    if (!inRegion(r)) {
        leave(1, r.bottom > regionTop);
        return;
    }
    if (beforeStart(el))
        return;
    const n = numberOf(el);
    lines.push([depth, 'frame', originOf(el), n, '', 0, {frame: true}]);
    frames.push(n);
    elements++;
    lastNode = el;
};

// Visits one element child of a container at `depth`.
const visit = (el, depth) => {
    const tag = el.tagName;
    if (SKIPPED_TAGS.has(tag) || hidden(el) || listedFirst.has(el))
        return;
    if (full()) {
        left.below += controlsIn(el);
        left.textBelow = true;
        cutShort = true;
        return;
    }
    if (FRAME_TAGS.has(tag)) {
        flush(depth);
        frameLine(depth, el);
        return;
    }
    const role = roleOf(el);
    if (isControlRole(role)) {
        flush(depth);
        const r = el.getBoundingClientRect();
        if (empty(r))
            return;
        if (!inRegion(r)) {
            leave(1, r.bottom > regionTop);
            return;
        }
        emitControl(depth, role, el, r);
        return;
    }
    if (tag === 'BR') {
        flush(depth);
        return;
    }
    if (INLINE_TAGS.has(tag) && !el.querySelector(STRUCTURE)) {
        if (el.checkVisibility())
            addText(el, el.textContent);
        return;
    }
    flush(depth);
    const r = el.getBoundingClientRect();
    if (empty(r)) {
        // No box of its own: nothing shown, or its children placed by its parent (display:
        // contents), or a box of no size that its content overflows.
        if (!el.firstChild)
            return;
        if (!el.checkVisibility() && getComputedStyle(el).display !== 'contents')
            return;
    } else if (!inRegion(r) && !keep.has(el) && !overflows(el)) {
        leave(controlsIn(el), r.bottom > regionTop);
        return;
    }
    if (role === 'img') {
        if (!inRegion(r) || !visible(el) || beforeStart(el))
            return;
        textLines.push([lines.length, el]);
        lines.push([depth, 'img', cut(name(el), 400), 0]);
        elements++;
        return;
    }
    if (tag === 'LABEL' && namesItsControl(el)) {
        block(depth, 'labeltext', el, true);
        return;
    }
    if (tag === 'LABEL') {
        if (!el.querySelector(BLOCKS)) {
            block(depth, 'labeltext', el, false);
            return;
        }
    } else if (
        role !== null && role !== 'none' && BLOCK_ROLES.has(role) && !el.querySelector(BLOCKS)) {
        block(depth, role, el, false);
        return;
    }
    container(el, depth);
};

const nodeText = (node) => {
    const data = node.data;
    if (/\S/.test(data))
        addText(node, data);
    else if (run)
        run.parts.push(' ');
};

// Children in document order. A long list of children is entered where the region begins,
// found by bisection (laid out in order, children go down the page), and left once they have
// passed its end; what lies before and after is counted in proportion, not walked. Children
// found on screen (see `keep`) are visited wherever they are.
const container = (el, depth) => {
    const kids = childrenOf(el);
    const count = kids.length;
    const long = count > 64 && kids === el.childNodes;
    let start = 0;
    let total = 0;
    const visited = new Set();
    if (long) {
        total = controlsUnder(el);
        const topOf = (i) => {
            for (let j = i; j < count && j < i + 16; j++) {
                const k = kids[j];
                if (k.nodeType !== 1)
                    continue;
                const r = k.getBoundingClientRect();
                if (!empty(r))
                    return r;
            }
            return null;
        };
        let lo = 0;
        let hi = count;
        while (lo < hi) {
            const mid = (lo + hi) >> 1;
            const r = topOf(mid);
            if (r === null || r.bottom > regionTop)
                hi = mid;
            else
                lo = mid + 1;
        }
        start = Math.max(0, lo - 1);
        if (start > 0)
            leave(Math.round(total * start / count), false);
    }
    const before = listed + left.above + left.below;
    let past = 0;
    let end = count;
    for (let i = start; i < count; i++) {
        const k = kids[i];
        if (k.nodeType === 3) {
            nodeText(k);
            continue;
        }
        if (k.nodeType !== 1)
            continue;
        if (long) {
            const r = k.getBoundingClientRect();
            if (full() || (!empty(r) && r.top >= regionBottom && ++past > 8)) {
                cutShort = cutShort || full();
                // The rest lies below: what the container holds less what was met so far.
                leave(
                    Math.max(
                        0,
                        total - (listed + left.above + left.below - before) -
                            Math.round(total * start / count)),
                    true);
                end = i;
                break;
            }
            if (empty(r) || r.top < regionBottom)
                past = 0;
        }
        visited.add(k);
        visit(k, depth);
    }
    flush(depth);
    if (long) {
        // Already counted with what was skipped around them: taken out of that count when shown.
        for (const k of keptChildren.get(el) || []) {
            if (visited.has(k) || full())
                continue;
            const before = start < count &&
                (kids[start].compareDocumentPosition(k) & Node.DOCUMENT_POSITION_PRECEDING);
            const n = controlsIn(k);
            if (before)
                left.above = Math.max(0, left.above - n);
            else
                left.below = Math.max(0, left.below - n);
            visit(k, depth);
        }
        flush(depth);
    }
};

// ---- Dialogs first ----

// A dialog's name: its own label, else its first heading's, else its title.
const dialogName = (el) => {
    if (el.getAttribute('aria-labelledby') || el.getAttribute('aria-label'))
        return name(el);
    const heading = el.querySelector('h1,h2,h3,h4,h5,h6,[role="heading"],legend');
    if (heading)
        return name(heading);
    return collapse(el.getAttribute('title') || '');
};
// The open dialogs on screen, outermost ones only: what a person answers before anything else.
const listedFirst = new Set();
for (const el of d.querySelectorAll(DIALOGS)) {
    if (el.closest('[aria-hidden="true"],[inert]') || !visible(el))
        continue;
    const r = el.getBoundingClientRect();
    if (empty(r) || !onScreen(r))
        continue;
    let inner = false;
    for (const outer of listedFirst)
        inner = inner || outer.contains(el);
    if (!inner)
        listedFirst.add(el);
}

const title = d.title;
lines.push([0, 'rootwebarea', collapse(title), numberOf(d.documentElement)]);
for (const dialog of listedFirst) {
    const named = dialogName(dialog);
    lines.push([1, 'dialog', cut(named, 400), 0]);
    elements++;
    dialogTitle = named || null;
    listingDialog = true;
    container(dialog, 2);
    flush(2);
    listingDialog = false;
    dialogTitle = null;
}
container(d.body, 1);
flush(1);

// ---- The controls each text line belongs to ----

// Every element around a listed control, with the numbers of the listed controls it holds.
// Enough to name a few: more than one is already too many to choose from.
const HOLDS_KEPT = 6;
const around = new Map();
for (const [el, n] of listedControls) {
    for (let a = el; a && a !== d.documentElement; a = parentOf(a)) {
        let numbers = around.get(a);
        if (!numbers) {
            numbers = [];
            around.set(a, numbers);
        }
        if (numbers.length < HOLDS_KEPT)
            numbers.push(n);
    }
}
// A line holds the controls inside its own element only: words beside a control in a larger
// part of the page (a drop zone of words next to the page's one button) lead nowhere, so that a
// click on them is refused rather than pressing that button. A run of words straight in the page's
// body, its main part, a form or a dialog has no element of its own.
const WHOLE_PARTS = new Set(['BODY', 'MAIN', 'FORM', 'DIALOG']);
const WHOLE_ROLES = new Set(['main', 'form', 'dialog', 'alertdialog']);
for (const [index, el, run] of textLines) {
    if (!el || (run && (WHOLE_PARTS.has(el.tagName) || WHOLE_ROLES.has(explicitRole(el)))))
        continue;
    const numbers = around.get(el);
    if (numbers)
        lines[index].push('', 0, {holds: numbers});
}

// ---- Where the limit cut the listing ----

// When the limit left out controls that are on screen: how many, and the first of them, which a
// scroll down brings to the top of the view (see the driver's scrolling).
let cutOff = null;
let onScreenLeft = 0;
if (cutShort && lastNode && lastNode.getRootNode() === d) {
    const listedSet = new Set(listedControls.map(([el]) => el));
    let below = 0;
    const walker = d.createTreeWalker(d.body, NodeFilter.SHOW_ELEMENT, {
        acceptNode: (n) => {
            if (SKIPPED_TAGS.has(n.tagName) || hidden(n) || listedFirst.has(n))
                return NodeFilter.FILTER_REJECT;
            const r = n.getBoundingClientRect();
            if (!empty(r) && r.top >= vh && !overflows(n)) {
                below++;
                return NodeFilter.FILTER_REJECT;
            }
            return isControlRole(roleOf(n)) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
        }
    });
    walker.currentNode = lastNode;
    // Laid out in order, what follows goes down the page: a long run below the view ends it.
    for (let n = walker.nextNode(); n && below < 64; n = walker.nextNode()) {
        const r = n.getBoundingClientRect();
        if (listedSet.has(n) || empty(r) || !onScreen(r) || !shownControl(n))
            continue;
        below = 0;
        onScreenLeft++;
        if (!cutOff)
            cutOff = {el: n, top: r.top};
    }
}
s.cut = cutOff;

return {
    url: location.href,
    title,
    token: s.token,
    lines,
    above: left.above,
    below: left.below,
    textAbove: left.textAbove || w.scrollY > 0,
    textBelow: left.textBelow,
    shown: onScreenLeft ? shownOnScreen : 0,
    onScreen: onScreenLeft ? shownOnScreen + onScreenLeft : 0,
    partial,
    elements,
    frames,
    cards: holdsCard(d),
    order: paying || frames.length ||
            lines.some((l) => SAVED_METHOD.test(l[2]) ||
                       (!isControlRole(l[1]) && TOTAL_WORDS.test(l[2]))) ||
            holdsCard(d) ?
        order() :
        null,
};
})
