// The Tovin extension: the browser's end of the bridge to the Tovin app. It connects to the
// native-messaging host "app.tovin.bridge" (the bridge program, which relays to the app) and
// answers the app's requests, one JSON object each, by their "id":
//   hello          -> {}
//   sites {sites}  -> {} once the sites the person allowed Tovin in this browser are kept
//   open  {url?}   -> {"tab": id} for a new background tab
//   focus {tab}    -> the tab and its window brought forward
//   cdp   {tab, method, params} -> the DevTools command's result (debugger attached once per tab)
//   close {tab}    -> the tab removed
// Failures are answered as {"id", "error": text}. Events tell the app about tabs it can no longer
// drive: {"event": "closed", "tab"} and {"event": "detached", "tab"}.
// Only the tabs that "open" made are Tovin's: "focus", "cdp" and "close" refuse every other tab,
// so whatever else reaches the bridge never reads or drives the person's own tabs. And only the
// sites the app last sent are Tovin's to use: "open" refuses any other address, a navigation by
// DevTools any other destination, and every other DevTools command a tab showing another site.
// Nor does a DevTools command reach past the tab's site, whatever the app asks: what other sites
// keep (cookies, storage) is neither read nor changed, and no other tab or window is opened,
// found or driven (see `checkCommand`).
// The bridge serves the app alone and says when the app's connection begins and ends
// ({"bridge": "client"}, {"bridge": "gone"}): the list lasts as long as that connection, and a
// new one starts with none.
const HOST = 'app.tovin.bridge';
const FIRST_PAUSE_MS = 1000;
const LONGEST_PAUSE_MS = 60000;

let port = null;
let pause = FIRST_PAUSE_MS;
const attached = new Set();
const opened = new Set();
// Host names in lower case (as the browser writes them, IDNA's ASCII form); a host is allowed when
// it is one of them or below one of them.
let sites = [];

function send(message) {
    if (port) {
        try {
            port.postMessage(message);
        } catch (error) {
            // The port is going away; onDisconnect reconnects.
        }
    }
}

function text(error) {
    if (error && typeof error.message === 'string')
        return error.message;
    return String(error);
}

// Resolves once the tab has left its first, internal page (at most five seconds).
function loaded(tab) {
    return new Promise((resolve) => {
        const done = () => {
            chrome.tabs.onUpdated.removeListener(listener);
            clearTimeout(timer);
            resolve();
        };
        const listener = (id, change) => {
            if (id === tab && change.status === 'complete')
                done();
        };
        const timer = setTimeout(done, 5000);
        chrome.tabs.onUpdated.addListener(listener);
        chrome.tabs.get(tab).then((current) => {
            if (current.status === 'complete' && current.url && !current.url.startsWith('chrome'))
                done();
        }, done);
    });
}

async function attach(tab) {
    if (attached.has(tab))
        return;
    await chrome.debugger.attach({tabId: tab}, '1.3');
    attached.add(tab);
}

// The tab group "Tovin" that the opened tabs share, once one exists.
let group = null;

// Puts a tab Tovin opened in the group "Tovin", so the person sees which tabs are Tovin's. A
// window that takes no groups leaves the tab ungrouped.
async function grouped(tab) {
    if (group !== null) {
        try {
            await chrome.tabs.group({groupId: group, tabIds: tab});
            return;
        } catch (error) {
            group = null;  // the person closed or ungrouped it
        }
    }
    try {
        group = await chrome.tabs.group({tabIds: tab});
        await chrome.tabGroups.update(group, {title: 'Tovin'});
    } catch (error) {
        group = null;
    }
}

// The tab a request names, when "open" made it.
function own(request) {
    if (!opened.has(request.tab))
        throw new Error('Not a tab Tovin opened');
    return request.tab;
}

// A blank page holds nothing of the person's; every other address must be a web page on an
// allowed site.
function allowed(address) {
    if (address === undefined || address === '' || address === 'about:blank')
        return true;
    let url;
    try {
        url = new URL(address);
    } catch (error) {
        return false;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:')
        return false;
    const host = url.hostname.toLowerCase();
    return host !== '' && sites.some((site) => host === site || host.endsWith('.' + site));
}

function refuseUnless(address) {
    if (!allowed(address))
        throw new Error('Not a site the person allowed');
}

const NOT_ALLOWED = 'Not a command Tovin may send';

// DevTools commands that reach every site at once (all cookies, the whole cache), other tabs and
// windows, or the browser itself.
const REFUSED_COMMANDS = new Set([
    'Network.getAllCookies',
    'Network.clearBrowserCookies',
    'Network.clearBrowserCache',
    'Storage.getCookies',
    'Storage.setCookies',
    'Storage.clearCookies',
]);
const REFUSED_DOMAINS = new Set(['Browser', 'Target', 'SystemInfo', 'Tethering']);
// Domains whose commands name the origins whose data they read or change.
const STORAGE_DOMAINS = new Set(['Storage', 'DOMStorage', 'IndexedDB', 'CacheStorage']);
const ORIGIN_KEYS =
    new Set(['origin', 'securityOrigin', 'storageKey', 'ownerOrigin', 'topLevelSite']);

// Every origin or address a command's parameters name, at any depth. A storage key
// ("https://a.example/^0https://b.example") names each of its sites.
function namedOrigins(value, found) {
    if (Array.isArray(value)) {
        value.forEach((each) => namedOrigins(each, found));
    } else if (value && typeof value === 'object') {
        for (const [key, each] of Object.entries(value)) {
            if (ORIGIN_KEYS.has(key) && typeof each === 'string') {
                for (const part of each.split('^'))
                    found.push(/^[0-9]/.test(part) ? part.slice(1) : part);
            } else {
                namedOrigins(each, found);
            }
        }
    }
    return found;
}

// A cookie's site: its address, else its domain (".bank.example" is bank.example's).
function cookieAllowed(cookie) {
    if (!cookie || typeof cookie !== 'object')
        return false;
    if (typeof cookie.url === 'string')
        return allowed(cookie.url) && cookie.url !== '' && cookie.url !== 'about:blank';
    if (typeof cookie.domain === 'string' && cookie.domain.replace(/^\./, '') !== '')
        return allowed('https://' + cookie.domain.replace(/^\./, '') + '/');
    return false;
}

// Refuses a DevTools command for the tab that reaches beyond the allowed sites, whatever the
// client asked.
async function checkCommand(tab, method, params) {
    if (typeof method !== 'string')
        throw new Error(NOT_ALLOWED);
    const domain = method.split('.')[0];
    if (method === 'Target.createTarget') {
        if (typeof params.url !== 'string' || params.url === '' || !allowed(params.url))
            throw new Error('Not a site the person allowed');
        return;
    }
    if (REFUSED_COMMANDS.has(method) || REFUSED_DOMAINS.has(domain))
        throw new Error(NOT_ALLOWED);
    switch (method) {
        case 'Network.getCookies':
        case 'Page.getCookies':
            // Without addresses, the cookies of every frame of the page: another site's among them.
            if (!Array.isArray(params.urls) || params.urls.length === 0 ||
                !params.urls.every((url) => typeof url === 'string' && url !== '' && allowed(url)))
                throw new Error('Not a site the person allowed');
            return;
        case 'Network.setCookie':
        case 'Network.deleteCookies':
            if (!cookieAllowed(params))
                throw new Error('Not a site the person allowed');
            return;
        case 'Network.setCookies':
            if (!Array.isArray(params.cookies) || !params.cookies.every(cookieAllowed))
                throw new Error('Not a site the person allowed');
            return;
        case 'Network.loadNetworkResource':
            refuseUnless(typeof params.url === 'string' ? params.url : '-');
            return;
        case 'Page.navigateToHistoryEntry': {
            const history =
                await chrome.debugger.sendCommand({tabId: tab}, 'Page.getNavigationHistory');
            const entry = (history.entries || []).find((each) => each.id === params.entryId);
            refuseUnless(entry ? entry.url : '-');
            return;
        }
    }
    if (STORAGE_DOMAINS.has(domain) &&
        !namedOrigins(params, []).every((origin) => origin !== '' && allowed(origin)))
        throw new Error('Not a site the person allowed');
}

// The page a tab shows, and the one it is going to, must both be allowed before the tab is read
// or driven.
async function checkShown(tab) {
    const current = await chrome.tabs.get(tab);
    refuseUnless(current.url);
    refuseUnless(current.pendingUrl);
}

async function handle(request) {
    switch (request.type) {
        case 'hello':
            return {};
        case 'sites':
            if (!Array.isArray(request.sites) ||
                !request.sites.every((site) => typeof site === 'string'))
                throw new Error('The sites must be a list of host names');
            sites = request.sites.map((site) => site.toLowerCase()).filter((site) => site !== '');
            return {};
        case 'open': {
            // A blank page, not the new-tab page, which the debugger may not attach to.
            const url = typeof request.url === 'string' ? request.url : 'about:blank';
            refuseUnless(url);
            const created = await chrome.tabs.create({url, active: false});
            opened.add(created.id);
            await grouped(created.id);
            await loaded(created.id);
            return {tab: created.id};
        }
        case 'focus': {
            const tab = await chrome.tabs.update(own(request), {active: true});
            await chrome.windows.update(tab.windowId, {focused: true});
            return {};
        }
        case 'cdp': {
            const tab = own(request);
            const params =
                request.params && typeof request.params === 'object' ? request.params : {};
            if (request.method === 'Page.navigate')
                refuseUnless(params.url);
            else
                await checkShown(tab);
            await attach(tab);
            await checkCommand(tab, request.method, params);
            const result = await chrome.debugger.sendCommand({tabId: tab}, request.method, params);
            return result === undefined ? {} : result;
        }
        case 'close':
            await chrome.tabs.remove(own(request));
            return {};
        default:
            throw new Error('Unknown request: ' + request.type);
    }
}

function connect() {
    try {
        port = chrome.runtime.connectNative(HOST);
    } catch (error) {
        port = null;
        setTimeout(connect, pause);
        pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
        return;
    }
    port.onMessage.addListener(async (request) => {
        // The app's connection to the bridge began or ended: no list of sites carries over.
        if (request && (request.bridge === 'client' || request.bridge === 'gone')) {
            sites = [];
            return;
        }
        if (!request || typeof request.id !== 'number')
            return;
        try {
            const result = await handle(request);
            pause = FIRST_PAUSE_MS;
            send({id: request.id, result});
        } catch (error) {
            send({id: request.id, error: text(error)});
        }
    });
    port.onDisconnect.addListener(() => {
        port = null;
        sites = [];
        setTimeout(connect, pause);
        pause = Math.min(pause * 2, LONGEST_PAUSE_MS);
    });
}

chrome.tabs.onRemoved.addListener((tab) => {
    attached.delete(tab);
    opened.delete(tab);
    send({event: 'closed', tab});
});

chrome.debugger.onDetach.addListener((source) => {
    if (source.tabId === undefined)
        return;
    attached.delete(source.tabId);
    send({event: 'detached', tab: source.tabId});
});

connect();
