// The look at a window: its accessible tree read afresh and written as what a person sees of it.
// Parts the person doesn't see are left out (a GTK 4 stack's other pages, a closed revealer, a
// scrolled-away row), containers that only hold others are passed through, and every element
// carries what it holds and the states a person reads off it: a field's text, a number's value,
// a drop-down's chosen option, checked, disabled, read-only, focused.

#include <atspi/atspi.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "AppToolsParts.h"

namespace tovin::driver {

namespace {

// The most of a value one line shows: a field's, and a document's or display's (several lines).
constexpr std::size_t kTreeFieldValue = 300;
constexpr std::size_t kTreeDocumentValue = 2000;

bool treeIsTable(const std::string& role) {
    return role == "table" || role == "tree table";
}

bool treeIn(std::string_view role, std::initializer_list<std::string_view> roles) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Roles that only hold other elements: passed through when they have no name or value.
bool treeIsContainer(std::string_view role) {
    return treeIn(
        role, {"panel",        "filler",    "section",        "grouping",         "unknown",
               "layered pane", "viewport",  "scroll pane",    "redundant object", "invalid",
               "block quote",  "form",      "article",        "landmark",         "static",
               "split pane",   "root pane", "internal frame", "desktop frame",    "option pane"});
}

// Roles a person acts on: a disabled one of these says so.
bool treeIsControl(std::string_view role) {
    return treeIn(role,
                  {"push button", "toggle button",   "check box",       "radio button", "combo box",
                   "text",        "entry",           "password text",   "spin button",  "slider",
                   "menu item",   "check menu item", "radio menu item", "link",         "page tab",
                   "list item",   "switch",          "tree item",       "button",       "menu",
                   "split button"});
}

bool treeIsCheckable(std::string_view role) {
    return treeIn(role,
                  {"check box", "radio button", "check menu item", "radio menu item", "switch"});
}

// Whether a text holds a letter or a digit, in any script.
bool treeHasWords(std::string_view text) {
    for (int32_t at = 0, length = static_cast<int32_t>(text.size()); at < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (c >= 0 && u_isalnum(c)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool appsIsField(std::string_view role) {
    return treeIn(role, {"text", "entry", "password text", "spin button"});
}

std::optional<std::size_t> appsCaptionOnTheLeft(const A11yExtents& field,
                                                const std::vector<A11yExtents>& captions) {
    std::optional<std::size_t> nearest;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const A11yExtents& at = captions[i];
        const int middle = at.y + at.height / 2;
        const int right = at.x + at.width;
        if (field.height > 0 && at.width > 0 && middle >= field.y &&
            middle < field.y + field.height && right <= field.x + 4 &&
            (!nearest || right > captions[*nearest].x + captions[*nearest].width)) {
            nearest = i;
        }
    }
    return nearest;
}

namespace {

// Roles whose empty name a person reads off their one label inside (a GTK 4 list item, a
// button that shows only its label).
bool treeTakesInnerName(std::string_view role) {
    return treeIn(role, {"list item", "menu item", "check menu item", "radio menu item",
                         "push button", "toggle button", "page tab", "tree item", "table cell",
                         "link", "radio button", "check box"});
}

// What a drop-down shows of itself when it is open: its options.
bool treeIsOptionList(std::string_view role) {
    return treeIn(
        role, {"list", "list box", "menu", "popup menu", "window", "tree", "table", "tree table"});
}

std::string treeToken(const A11yRef& object) {
    return object.bus + ":" + object.path;
}

// The token of a table row made from the Table interface: its table's, marked with its index.
std::string treeRowToken(const std::string& tableToken, int rowIndex) {
    return tableToken + "#row" + std::to_string(rowIndex);
}

std::string treeNumber(double value) {
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
        return std::to_string(static_cast<long long>(value));
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

struct TreeElement {
    int index = 0;
    int parent = -1;
    int depth = 0;
    std::string role, subrole, label, help, token;
    std::vector<std::string> actions;
    std::optional<std::string> value;
    std::vector<std::string> states;
    std::optional<int> row, column;
    bool multiLine = false;
    // How a control with no name of its own was named for the person ("its tooltip"); empty when
    // it has a name.
    std::string namedBy;
    int rowsRead = 0, rowsLeft = 0;  // a long list's rows read, and those left unread
};

// Of the objects of one level, those of one parent that lie at least half over one another, by
// parent: GTK 4's stack pages, whose boxes it keeps once they no longer show.
std::vector<std::vector<A11yRef>> treeOverlapping(const std::vector<A11yNode>& nodes,
                                                  const std::map<A11yRef, A11yRef>& parentOf) {
    constexpr std::size_t kMostSiblings = 300;
    std::map<A11yRef, std::vector<const A11yNode*>> byParent;
    for (const A11yNode& node : nodes) {
        const auto parent = parentOf.find(node.ref);
        if (node.box && node.box->width > 0 && node.box->height > 0 && parent != parentOf.end()) {
            byParent[parent->second].push_back(&node);
        }
    }
    const auto overlap = [](const A11yExtents& a, const A11yExtents& b) {
        const long width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
        const long height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
        return width > 0 && height > 0 ? width * height : 0L;
    };
    std::vector<std::vector<A11yRef>> groups;
    for (const auto& [parent, siblings] : byParent) {
        if (siblings.size() < 2 || siblings.size() > kMostSiblings) {
            continue;
        }
        std::vector<A11yRef> group;
        const auto area = [](const A11yNode* node) {
            return static_cast<long>(node->box->width) * node->box->height;
        };
        for (const A11yNode* node : siblings) {
            if (std::any_of(siblings.begin(), siblings.end(), [&](const A11yNode* other) {
                    return other != node && 2 * overlap(*node->box, *other->box) >=
                                                std::min(area(node), area(other));
                })) {
                group.push_back(node->ref);
            }
        }
        if (group.size() >= 2) {
            groups.push_back(std::move(group));
        }
    }
    return groups;
}

// Of each group of objects that lie over one another, those not shown. GTK 4 marks none of them
// as shown or not; but an object it doesn't show holds nothing at any point, while one it shows,
// asked what is at the middle of something it holds, names it. An object is not shown when it
// names nothing at the middles of what it holds and another of its group names something.
std::set<A11yRef> treeUnshown(A11yReader& reader, const std::map<A11yRef, A11yNode>& read,
                              const std::vector<std::vector<A11yRef>>& groups) {
    constexpr std::size_t kPointsEach = 3;
    std::vector<A11yReader::PointAsked> points;
    std::vector<std::pair<std::size_t, std::size_t>> owners;  // group, member
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t m = 0; m < groups[g].size(); ++m) {
            // The first objects inside it with a box and nothing read inside them.
            const auto member = read.find(groups[g][m]);
            if (member == read.end() || !member->second.box) {
                continue;
            }
            std::vector<A11yRef> queue = member->second.children;
            std::size_t asked = 0;
            for (std::size_t head = 0; head < queue.size() && head < 200 && asked < kPointsEach;
                 ++head) {
                const auto found = read.find(queue[head]);
                if (found == read.end()) {
                    continue;
                }
                const A11yNode& inner = found->second;
                queue.insert(queue.end(), inner.children.begin(), inner.children.end());
                const bool leaf =
                    std::none_of(inner.children.begin(), inner.children.end(),
                                 [&](const A11yRef& child) { return read.contains(child); });
                if (!leaf || !inner.box || inner.box->width <= 0 || inner.box->height <= 0) {
                    continue;
                }
                // Only what lies inside it: a point past its edge holds nothing of it even where
                // it shows (a list scrolled past its first rows).
                const A11yExtents& own = *member->second.box;
                const int x = inner.box->x + inner.box->width / 2;
                const int y = inner.box->y + inner.box->height / 2;
                if (x >= own.x && x < own.x + own.width && y >= own.y && y < own.y + own.height) {
                    points.push_back({groups[g][m], x, y});
                    owners.emplace_back(g, m);
                    ++asked;
                }
            }
        }
    }
    if (points.empty()) {
        return {};
    }
    const auto answers = reader.objectsAt(points);
    std::set<std::pair<std::size_t, std::size_t>> naming;
    for (std::size_t i = 0; i < answers.size() && i < owners.size(); ++i) {
        if (answers[i]) {
            naming.insert(owners[i]);
        }
    }
    std::set<A11yRef> unshown;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        bool anyNames = false;
        for (std::size_t m = 0; m < groups[g].size(); ++m) {
            anyNames = anyNames || naming.contains({g, m});
        }
        for (std::size_t m = 0; anyNames && m < groups[g].size(); ++m) {
            if (!naming.contains({g, m})) {
                unshown.insert(groups[g][m]);
            }
        }
    }
    return unshown;
}

}  // namespace

std::string elementName(std::string_view name, const std::optional<std::string>& text, bool gtk) {
    std::string cleaned(name);
    // GTK 4 names an element without a name of its own by its widget's type ("GtkToggleButton",
    // "EditorSourceView"): nothing a person reads. A label's text is its name, and stays; so is
    // a word of capitals alone ("OK", "AC", "PDF"): a type's name has small letters between.
    if (gtk && !(text && *text == cleaned)) {
        bool typeLike =
            !cleaned.empty() && cleaned.size() <= 48 && g_ascii_isupper(cleaned.front()) != 0;
        int humps = 0;
        bool small = false;
        for (const char c : cleaned) {
            if (!g_ascii_isalnum(c)) {
                typeLike = false;
                break;
            }
            humps += g_ascii_isupper(c) != 0 ? 1 : 0;
            small = small || g_ascii_islower(c) != 0;
        }
        if (typeLike && small && humps >= 2) {
            return "";
        }
    }
    // GTK 4 names a button by its mnemonic label and its label again: "_Retry Retry", "4 4".
    for (std::size_t space = cleaned.find(' '); space != std::string::npos;
         space = cleaned.find(' ', space + 1)) {
        std::string first = cleaned.substr(0, space);
        const std::string second = cleaned.substr(space + 1);
        std::erase(first, '_');
        if (first == second) {
            return second;
        }
    }
    return cleaned;
}

std::vector<std::string> elementStates(std::string_view role, std::uint64_t states,
                                       bool sensitivityKept, std::optional<int> textLength) {
    const auto has = [&](AtspiStateType state) {
        return (states >> static_cast<unsigned>(state) & 1U) != 0;
    };
    std::vector<std::string> words;
    if (treeIsCheckable(role)) {
        if (has(ATSPI_STATE_INDETERMINATE)) {
            words.emplace_back("mixed");
        } else {
            words.emplace_back(has(ATSPI_STATE_CHECKED) || has(ATSPI_STATE_PRESSED) ? "checked"
                                                                                    : "unchecked");
        }
    } else if ((role == "toggle button" || role == "push button") &&
               (has(ATSPI_STATE_PRESSED) || has(ATSPI_STATE_CHECKED))) {
        words.emplace_back("pressed");
    }
    if (has(ATSPI_STATE_SELECTED)) {
        words.emplace_back("selected");
    }
    if (has(ATSPI_STATE_EXPANDABLE)) {
        words.emplace_back(has(ATSPI_STATE_EXPANDED) ? "expanded" : "collapsed");
    } else if (has(ATSPI_STATE_EXPANDED)) {
        words.emplace_back("expanded");
    }
    if (sensitivityKept && treeIsControl(role) && !has(ATSPI_STATE_SENSITIVE) &&
        !has(ATSPI_STATE_ENABLED)) {
        words.emplace_back("disabled");
    }
    if (has(ATSPI_STATE_READ_ONLY) || (appsIsField(role) && !has(ATSPI_STATE_EDITABLE))) {
        words.emplace_back("read-only");
    }
    if (role == "password text" && textLength) {
        words.emplace_back(*textLength > 0 ? "filled" : "empty");
    }
    if (has(ATSPI_STATE_FOCUSED)) {
        words.emplace_back("focused");
    }
    return words;
}

std::string outlineValue(std::string_view value, std::size_t limit) {
    std::string out = "\"";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if ((c & 0xC0) != 0x80) {
            if (characters == limit) {
                out += "…";
                break;
            }
            ++characters;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                break;
            case '\t':
                out += ' ';
                break;
            default:
                out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// What one reading of a window's objects found: the objects read that show, keyed by reference,
// and what the reading learnt of the toolkit on the way.
struct TreeObjects {
    std::map<A11yRef, A11yNode> read;
    // Tables whose cells are read from their Table interface, and the rows made for them.
    std::vector<A11yRef> sheets;
    std::map<A11yRef, std::vector<A11yTableRow>> rowsOf;
    // For GTK 4's stacks: the parent of each object read, and the groups of objects that lie
    // over one another.
    std::map<A11yRef, A11yRef> parentOf;
    std::vector<std::vector<A11yRef>> overlapping;
    // Whether the toolkit marks what shows (GTK 3, Qt): then what isn't marked is hidden. GTK 4
    // marks only its windows, and an empty box is what tells there.
    std::optional<bool> keepsShowing;
    // Whether it marks what can be used: then a control without the mark is disabled.
    bool keepsSensitivity = false;
    // Lists holding more rows than a reading takes (a list of 5,000): how many of their rows
    // were left unread after the first ones.
    std::map<A11yRef, int> rowsLeft;

    bool hidden(const A11yNode& node) const {
        // A negative size is a box the toolkit can't tell (GTK 3's page of a notebook that shows
        // no tabs, whose page holds the editor): where showing is marked, the mark decides.
        const bool untold = node.box && (node.box->width < 0 || node.box->height < 0) &&
                            keepsShowing.value_or(false) && node.hasState(ATSPI_STATE_SHOWING);
        // GTK 3 on X11 takes the showing mark off a viewport scrolled past 16-bit offsets and
        // places it at the least number there is, while what it holds shows: what it holds
        // tells.
        if (node.role == "viewport" && node.box && node.box->x == INT32_MIN &&
            node.box->y == INT32_MIN && node.box->width > 0 && node.box->height > 0) {
            return false;
        }
        if (node.box && (node.box->width <= 0 || node.box->height <= 0) && !untold &&
            !treeIn(node.role, {"table row", "table cell"})) {
            return true;
        }
        return keepsShowing.value_or(false) && node.states && !node.hasState(ATSPI_STATE_SHOWING);
    }
};

// Of the tables read on the level before, those whose rows are not objects of their own or
// whose cells were too many to ask: their cells come from the Table interface.
std::vector<A11yRef> treeRowless(const TreeObjects& objects,
                                 const std::vector<A11yRef>& tablesBefore) {
    std::vector<A11yRef> rowless;
    for (const A11yRef& table : tablesBefore) {
        const A11yNode& node = objects.read.at(table);
        const bool hasRows =
            std::any_of(node.children.begin(), node.children.end(), [&](const A11yRef& child) {
                const auto found = objects.read.find(child);
                return found != objects.read.end() && found->second.role == "table row";
            });
        if (!hasRows || node.childrenLeft) {
            rowless.push_back(table);
        }
    }
    return rowless;
}

// A list that holds more rows than a reading takes (the toolkit's count past what is asked for)
// gets its first rows as its children, asked by index, so that reading it costs the rows shown,
// not the rows held; the rest are counted in `rowsLeft`. Tables get their rows from their Table
// interface instead.
void treeFirstRows(A11yReader& reader, TreeObjects& objects, A11yNode& node) {
    constexpr int kFirstRows = 50;
    if (!node.childrenLeft || !node.children.empty() || treeIsTable(node.role) ||
        node.childCount <= 0) {
        return;
    }
    const A11yRef& ref = node.ref;
    node.children = reader.childrenAt(ref, 0, std::min(node.childCount, kFirstRows));
    // The rows around the selection too, where it lies past the first: the row a person (or a
    // scroll to a row) chose is where the work goes on.
    constexpr int kAround = 5;
    if (node.has("org.a11y.atspi.Selection")) {
        if (const auto selected = reader.selectedChild(ref)) {
            const int at = reader.indexInParent(*selected);
            const int from = std::max(at - kAround, kFirstRows);
            const int to = std::min(at + kAround + 1, node.childCount);
            for (A11yRef& row : reader.childrenAt(ref, from, std::max(to - from, 0))) {
                node.children.push_back(std::move(row));
            }
        }
    }
    objects.rowsLeft[ref] = node.childCount - static_cast<int>(node.children.size());
}

// Reads the frame's objects until about three times `maxElements` are read (hidden parts take no
// room, passed-through containers take some). The frame's children are read together first:
// they tell whether the toolkit marks what shows. Below them each object's children are asked
// for as soon as it is known to show, not when its whole level is in. Hidden objects and scroll
// bars are left out with all they hold. The tables found are noted as sheets where their cells
// must come from the Table interface; their cells are not read here.
TreeObjects treeReadLevels(A11yReader& reader, const A11yNode& frame, bool gtk, int maxElements) {
    TreeObjects objects;
    objects.read.emplace(frame.ref, frame);
    for (const A11yRef& child : frame.children) {
        objects.parentOf.emplace(child, frame.ref);
    }
    const auto budget = static_cast<std::size_t>(std::max(maxElements, 1)) * 3;
    // Objects read or on their way, against the budget: hidden ones give their room back.
    std::size_t taken = 1;
    // The tables whose children were asked for, in the order they were found: those without row
    // objects, or with more cells than were asked, become sheets.
    std::vector<A11yRef> tables;
    std::vector<A11yNode> all;  // every object read, shown or not, for GTK 4's stacks
    std::set<A11yRef> shown;
    if (treeIsTable(frame.role)) {
        tables.push_back(frame.ref);
    }
    std::set<A11yRef> asked{frame.ref};
    // The children of a shown object to read next, within the budget.
    const auto childrenOf = [&](const A11yNode& node) {
        std::vector<A11yRef> next;
        for (const A11yRef& child : node.children) {
            objects.parentOf.emplace(child, node.ref);
            if (taken < budget && asked.insert(child).second) {
                next.push_back(child);
                ++taken;
            }
        }
        return next;
    };
    const auto visit = [&](A11yNode& node) -> std::vector<A11yRef> {
        objects.keepsSensitivity = objects.keepsSensitivity ||
                                   node.hasState(ATSPI_STATE_SENSITIVE) ||
                                   node.hasState(ATSPI_STATE_ENABLED);
        if (objects.hidden(node) || node.role == "scroll bar") {
            --taken;
            return {};
        }
        shown.insert(node.ref);
        treeFirstRows(reader, objects, node);
        if (taken >= budget) {
            return {};
        }
        if (treeIsTable(node.role)) {
            tables.push_back(node.ref);
        }
        return childrenOf(node);
    };
    std::vector<A11yRef> first;
    for (const A11yRef& child : frame.children) {
        if (taken < budget && asked.insert(child).second) {
            first.push_back(child);
            ++taken;
        }
    }
    std::vector<A11yNode> firstNodes = reader.read(first);
    objects.keepsShowing =
        std::any_of(firstNodes.begin(), firstNodes.end(),
                    [](const A11yNode& node) { return node.hasState(ATSPI_STATE_SHOWING); });
    std::vector<A11yRef> below;
    for (A11yNode& node : firstNodes) {
        for (A11yRef& child : visit(node)) {
            below.push_back(std::move(child));
        }
    }
    all = std::move(firstNodes);
    for (A11yNode& node : reader.walk(below, visit)) {
        all.push_back(std::move(node));
    }
    if (gtk && !objects.keepsShowing.value_or(false)) {
        objects.overlapping = treeOverlapping(all, objects.parentOf);
    }
    for (A11yNode& node : all) {
        if (shown.contains(node.ref)) {
            const A11yRef ref = node.ref;
            objects.read.emplace(ref, std::move(node));
        }
    }
    // Their cells are read last, in the room the rest of the window leaves: a sheet's window
    // has its toolbars, its formula bar and its tabs after the sheet.
    objects.sheets = treeRowless(objects, tables);
    return objects;
}

// Drops GTK 4's stack pages that no longer show, and all they hold: they are not the window's.
void treeDropUnshownPages(A11yReader& reader, TreeObjects& objects) {
    if (objects.overlapping.empty()) {
        return;
    }
    for (const A11yRef& ref : treeUnshown(reader, objects.read, objects.overlapping)) {
        objects.read.erase(ref);
        std::erase(objects.sheets, ref);
    }
}

// Reads the sheets' rows from their Table interface, in the room the rest of the window leaves
// of `maxElements` (at least a third of it), and the cells of those rows that show.
void treeReadSheets(A11yReader& reader, TreeObjects& objects, int maxElements) {
    if (objects.sheets.empty()) {
        return;
    }
    // What the window shows besides the sheets' cells (cells read as a table's children come
    // again in its rows).
    std::set<A11yRef> asChildren;
    for (const A11yRef& sheet : objects.sheets) {
        const A11yNode& node = objects.read.at(sheet);
        asChildren.insert(node.children.begin(), node.children.end());
    }
    int besides = 0;
    for (const auto& [ref, node] : objects.read) {
        besides += asChildren.contains(ref) ? 0 : 1;
    }
    const int room = std::max(maxElements - besides, std::max(maxElements / 3, 1));
    const auto rows = reader.tableRows(objects.sheets, room);
    std::vector<A11yRef> cells;
    for (std::size_t t = 0; t < objects.sheets.size(); ++t) {
        for (const A11yTableRow& row : rows[t]) {
            cells.insert(cells.end(), row.cells.begin(), row.cells.end());
        }
        objects.rowsOf[objects.sheets[t]] = rows[t];
    }
    std::vector<A11yRef> fresh;
    for (const A11yRef& cell : cells) {
        if (!objects.read.contains(cell)) {
            fresh.push_back(cell);
        }
    }
    for (A11yNode& node : reader.read(fresh)) {
        if (!objects.hidden(node)) {
            const A11yRef ref = node.ref;
            objects.read.emplace(ref, std::move(node));
        }
    }
}

// "1st", "2nd", "3rd", "4th", … "11th", "12th", "13th", "21st".
std::string treeOrdinal(std::int64_t n) {
    const std::int64_t tens = n % 100;
    const std::int64_t ones = n % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "th"
                         : ones == 1              ? "st"
                         : ones == 2              ? "nd"
                         : ones == 3              ? "rd"
                                                  : "th";
    return std::to_string(n) + suffix;
}

// The names the objects read go by: their own, cleaned (asked once each).
class TreeNames {
  public:
    TreeNames(const std::map<A11yRef, A11yNode>& read, bool gtk) : read_(read), gtk_(gtk) {}

    const std::string& of(const A11yNode& node) {
        const auto known = names_.find(node.ref);
        if (known != names_.end()) {
            return known->second;
        }
        return names_[node.ref] = elementName(node.name, node.text, gtk_);
    }

    // The one named label or text under `node`, through containers; none when there are
    // several: the name a person reads on an unnamed control.
    std::optional<A11yRef> innerLabel(const A11yNode& node) {
        std::optional<A11yRef> found;
        std::vector<std::pair<A11yRef, int>> queue;
        for (const A11yRef& child : node.children) {
            queue.emplace_back(child, 1);
        }
        for (std::size_t head = 0; head < queue.size() && head < 32; ++head) {
            const auto it = read_.find(queue[head].first);
            if (it == read_.end()) {
                continue;
            }
            const A11yNode& inner = it->second;
            if (treeIn(inner.role, {"label", "static", "text"}) && !of(inner).empty()) {
                if (found) {
                    return std::nullopt;
                }
                found = inner.ref;
            } else if (treeIsContainer(inner.role) && queue[head].second < 5) {
                for (const A11yRef& child : inner.children) {
                    queue.emplace_back(child, queue[head].second + 1);
                }
            }
        }
        return found;
    }

  private:
    const std::map<A11yRef, A11yNode>& read_;
    bool gtk_;
    std::map<A11yRef, std::string> names_;
};

// The caption that names a field with no name of its own, or none.
std::optional<A11yRef> treeCaptionOf(const std::map<A11yRef, A11yNode>& read, TreeNames& names,
                                     const std::vector<A11yRef>& children, std::size_t i,
                                     const std::set<A11yRef>& adopted) {
    // The caption a person reads on its left, on its row, wherever the toolkit lists it
    // (LibreOffice lists a dialog's captions after its fields, not beside them); else the one
    // the toolkit lists beside it.
    if (const auto& box = read.at(children[i]).box) {
        std::vector<A11yRef> labels;
        std::vector<A11yExtents> boxes;
        for (const A11yRef& sibling : children) {
            const auto caption = read.find(sibling);
            if (caption != read.end() && treeIn(caption->second.role, {"label", "static"}) &&
                !adopted.contains(sibling) && caption->second.box &&
                treeHasWords(names.of(caption->second))) {
                labels.push_back(sibling);
                boxes.push_back(*caption->second.box);
            }
        }
        if (const auto nearest = appsCaptionOnTheLeft(*box, boxes)) {
            return labels[*nearest];
        }
    }
    for (const std::size_t j : {i - 1, i + 1}) {
        const auto caption = j < children.size() ? read.find(children[j]) : read.end();
        if (caption == read.end() || !treeIn(caption->second.role, {"label", "static"})) {
            continue;
        }
        // A separator between fields ("∶" between a clock's hours and minutes) names neither: a
        // caption has a letter or a digit.
        const std::string& text = names.of(caption->second);
        if (treeHasWords(text) && (j + 1 == i || text.back() == ':') &&
            !adopted.contains(caption->first)) {
            return caption->first;
        }
    }
    return std::nullopt;
}

// A field with no name of its own is named by the caption beside it: the label just before it,
// or one ending in a colon just after it. GTK 3's file panel puts its name field's caption
// ("Name:") after the field, or before it ("Name") in a header bar, with nothing that ties the
// two. A drop-down one types into (GTK 3's search and replace fields) goes by its chosen text,
// and by its caption while it holds none. Each caption names one field, and is added to
// `adopted` (shown no more on its own).
std::map<A11yRef, A11yRef> treeCaptions(const std::map<A11yRef, A11yNode>& read, TreeNames& names,
                                        std::set<A11yRef>& adopted) {
    std::map<A11yRef, A11yRef> captions;
    for (const auto& [ref, parent] : read) {
        const auto& children = parent.children;
        for (std::size_t i = 0; i < children.size(); ++i) {
            const auto field = read.find(children[i]);
            if (field == read.end() ||
                !(appsIsField(field->second.role) || field->second.role == "combo box") ||
                !names.of(field->second).empty()) {
                continue;
            }
            if (const auto caption = treeCaptionOf(read, names, children, i, adopted)) {
                captions.emplace(field->first, *caption);
                adopted.insert(*caption);
            }
        }
    }
    return captions;
}

// The walk that writes the objects read out as elements, in document order: a stack of
// (object, parent index, depth), children pushed reversed. A row made from a table's Table
// interface has no object of its own: it stands for its first cell when acted on, and carries
// its cells as children. Passed-through containers give their children their own parent and
// depth. At most `maxElements` elements; `tokens` maps each element's token to the object it
// acts on.
class TreeWalk {
  public:
    TreeWalk(const TreeObjects& objects, bool gtk)
        : objects_(objects),
          names_(objects.read, gtk),
          captions_(treeCaptions(objects.read, names_, adopted_)) {}

    std::vector<TreeElement> elements;
    std::map<std::string, A11yRef> tokens;

    // `title`: the window's title, which names a frame with no name of its own.
    void walk(const A11yRef& frame, int maxElements, const std::string& title) {
        stack_.push_back({frame, -1, 0, std::nullopt, std::nullopt, std::nullopt, -1});
        frame_ = frame;
        title_ = title;
        while (!stack_.empty() && static_cast<int>(elements.size()) < maxElements) {
            Pending next = std::move(stack_.back());
            stack_.pop_back();
            if (next.row) {
                placeRow(next);
            } else {
                placeObject(next);
            }
        }
    }

  private:
    struct Pending {
        std::optional<A11yRef> object;
        int parent;
        int depth;
        std::optional<A11yTableRow> row;
        std::optional<int> rowIndex, column;  // a cell's place in its table
        int dropDown = -1;                    // inside this drop-down's own parts
    };

    void pushChildren(const std::vector<A11yRef>& children, int parent, int depth, int dropDown) {
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack_.push_back(
                {*child, parent, depth, std::nullopt, std::nullopt, std::nullopt, dropDown});
        }
    }

    // A row made from the Table interface: written when one of its cells shows, its cells
    // pushed under it.
    void placeRow(const Pending& next) {
        const auto shownCell =
            std::find_if(next.row->cells.begin(), next.row->cells.end(),
                         [&](const A11yRef& cell) { return objects_.read.contains(cell); });
        if (shownCell == next.row->cells.end()) {
            return;  // none of its cells shows
        }
        TreeElement element;
        element.index = static_cast<int>(elements.size());
        element.parent = next.parent;
        element.depth = next.depth;
        element.role = "table row";
        element.label = next.row->label;
        element.token =
            treeRowToken(elements[static_cast<std::size_t>(next.parent)].token, element.index);
        tokens[element.token] = *shownCell;
        for (std::size_t c = next.row->cells.size(); c-- > 0;) {
            stack_.push_back({next.row->cells[c], element.index, next.depth + 1, std::nullopt,
                              next.row->index, next.row->firstColumn + static_cast<int>(c), -1});
        }
        elements.push_back(std::move(element));
    }

    // What a node shows as its value: a field's text (an empty field says so: a person sees an
    // empty box), else a number's value.
    static std::optional<std::string> valueOf(const A11yNode& node, const std::string& label) {
        if (node.text && node.role != "password text" &&
            (*node.text != label || (node.text->empty() && appsIsField(node.role)))) {
            return *node.text;
        }
        if (node.value && !node.text) {
            return treeNumber(*node.value);
        }
        return std::nullopt;
    }

    // A drop-down's own parts (its button, the chosen option's label) are what it shows as its
    // value; its open list of options is shown under it. Whether `node` was taken as such a part.
    bool takenByDropDown(const Pending& next, const A11yNode& node, const std::string& label) {
        if (next.dropDown < 0 || treeIsOptionList(node.role)) {
            return false;
        }
        TreeElement& owner = elements[static_cast<std::size_t>(next.dropDown)];
        if (node.text && treeIn(node.role, {"text", "entry"})) {
            // A field of its own (a drop-down one types into) shows what was typed there.
            owner.value = *node.text;
        } else if (!owner.value && treeIn(node.role, {"label", "text", "static"}) &&
                   !label.empty() && label != owner.label) {
            // A row that is a drop-down (libadwaita's) shows its own title among its parts.
            owner.value = label;
        }
        pushChildren(node.children, next.parent, next.depth, next.dropDown);
        return true;
    }

    // Whether `node` is passed through rather than written: an unnamed container without a
    // value, an unnamed image, the label of the control it sits in.
    bool passedThrough(const Pending& next, const A11yNode& node, const std::string& label,
                       const std::optional<std::string>& value) {
        if (node.ref == frame_) {
            return false;
        }
        if (treeIsContainer(node.role) && label.empty() && !value) {
            pushChildren(node.children, next.parent, next.depth, -1);
            return true;
        }
        if (node.role == "image" && label.empty()) {
            return true;
        }
        if (next.parent >= 0 && treeIn(node.role, {"label", "static"}) &&
            label == elements[static_cast<std::size_t>(next.parent)].label) {
            pushChildren(node.children, next.parent, next.depth, -1);
            return true;  // the label of the control it sits in
        }
        return false;
    }

    // A button with no name at all (an icon alone) goes by what a person can still tell it by:
    // its tooltip, its being the dialog's default button, or its place in its row of buttons.
    // The name, and how it was found; none when nothing tells it.
    std::pair<std::string, std::string> unnamedButton(const A11yNode& node) {
        if (treeHasWords(node.description)) {
            return {node.description, "its tooltip"};
        }
        if (node.hasState(ATSPI_STATE_IS_DEFAULT)) {
            return {"the dialog's default button", "its place"};
        }
        const auto parent = objects_.parentOf.find(node.ref);
        const auto row = parent != objects_.parentOf.end() ? objects_.read.find(parent->second)
                                                           : objects_.read.end();
        if (row == objects_.read.end()) {
            return {};
        }
        std::vector<A11yRef> buttons;
        for (const A11yRef& child : row->second.children) {
            const auto sibling = objects_.read.find(child);
            if (sibling != objects_.read.end() &&
                treeIn(sibling->second.role, {"push button", "toggle button"})) {
                buttons.push_back(child);
            }
        }
        const auto at = std::find(buttons.begin(), buttons.end(), node.ref);
        if (at == buttons.end()) {
            return {};
        }
        const auto place = at - buttons.begin() + 1;
        if (inDialog()) {
            return {"the dialog's " + treeOrdinal(place) + " button", "its place"};
        }
        if (buttons.size() < 2) {
            return {};
        }
        return {"button " + std::to_string(place) + " of " + std::to_string(buttons.size()) +
                    " in its row",
                "its place"};
    }

    // Whether the window read is a dialog: a toolkit's dialog, or a window that holds the app
    // until it is answered (GTK 4 gives its dialogs no role of their own).
    bool inDialog() const {
        const auto frame = objects_.read.find(frame_);
        return frame != objects_.read.end() &&
               (treeIn(frame->second.role, {"dialog", "alert", "file chooser"}) ||
                frame->second.hasState(ATSPI_STATE_MODAL));
    }

    void placeObject(const Pending& next) {
        const auto found = objects_.read.find(*next.object);
        if (found == objects_.read.end() || adopted_.contains(*next.object)) {
            return;  // hidden, beyond the budget, or named the control around it
        }
        const A11yNode& node = found->second;
        std::string label = names_.of(node);
        if (const auto caption = captions_.find(node.ref);
            label.empty() && caption != captions_.end()) {
            label = names_.of(objects_.read.at(caption->second));
        }
        std::optional<std::string> value = valueOf(node, label);
        if (takenByDropDown(next, node, label) || passedThrough(next, node, label, value)) {
            return;
        }
        if (label.empty() && treeTakesInnerName(node.role)) {
            if (const auto inner = names_.innerLabel(node)) {
                label = names_.of(objects_.read.at(*inner));
                adopted_.insert(*inner);
            }
        }
        std::string namedBy;
        if (label.empty() && node.ref == frame_) {
            label = title_;
        } else if (label.empty() && treeIn(node.role, {"push button", "toggle button"})) {
            std::tie(label, namedBy) = unnamedButton(node);
        }
        TreeElement element;
        element.index = static_cast<int>(elements.size());
        element.parent = next.parent;
        element.depth = next.depth;
        element.role = node.role;
        element.label = std::move(label);
        element.help = node.description;
        element.actions = node.actions;
        element.token = treeToken(node.ref);
        element.value = std::move(value);
        element.multiLine = node.hasState(ATSPI_STATE_MULTI_LINE);
        element.row = next.rowIndex;
        element.column = next.column;
        element.namedBy = std::move(namedBy);
        if (const auto left = objects_.rowsLeft.find(node.ref); left != objects_.rowsLeft.end()) {
            element.rowsRead = static_cast<int>(node.children.size());
            element.rowsLeft = left->second;
        }
        if (node.states) {
            element.states =
                elementStates(node.role, *node.states, objects_.keepsSensitivity, node.textLength);
        }
        pushContent(next, node, element.index);
        tokens[element.token] = node.ref;
        elements.push_back(std::move(element));
    }

    // Pushes what a written element holds: a sheet's rows made from its Table interface (that
    // carry its cells and headers), else its children.
    void pushContent(const Pending& next, const A11yNode& node, int index) {
        const auto rows = objects_.rowsOf.find(node.ref);
        if (rows != objects_.rowsOf.end()) {
            for (auto row = rows->second.rbegin(); row != rows->second.rend(); ++row) {
                stack_.push_back(
                    {std::nullopt, index, next.depth + 1, *row, std::nullopt, std::nullopt, -1});
            }
        }
        const int dropDown = node.role == "combo box" ? index : -1;
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            if (rows != objects_.rowsOf.end() && !rows->second.empty()) {
                const auto readChild = objects_.read.find(*child);
                const std::string childRole =
                    readChild != objects_.read.end() ? readChild->second.role : std::string();
                if (childRole == "table cell" || childRole == "row header" ||
                    childRole == "table row header") {
                    continue;
                }
            }
            stack_.push_back({*child, index, next.depth + 1, std::nullopt, std::nullopt,
                              std::nullopt, dropDown});
        }
    }

    const TreeObjects& objects_;
    TreeNames names_;
    std::set<A11yRef> adopted_;  // labels whose text names the control around them
    std::map<A11yRef, A11yRef> captions_;
    std::vector<Pending> stack_;
    A11yRef frame_;
    std::string title_;
};

// A drop-down row (libadwaita's) with no value shows its chosen option in a list of one under it.
void treeDropDownValues(std::vector<TreeElement>& elements) {
    for (TreeElement& dropDown : elements) {
        if (dropDown.role != "combo box" || dropDown.value) {
            continue;
        }
        for (const TreeElement& list : elements) {
            if (list.parent != dropDown.index || !treeIsOptionList(list.role)) {
                continue;
            }
            std::vector<const TreeElement*> items;
            for (const TreeElement& item : elements) {
                if (item.parent == list.index) {
                    items.push_back(&item);
                }
            }
            if (items.size() == 1 && items.front()->role == "list item" &&
                !items.front()->label.empty()) {
                dropDown.value = items.front()->label;
            }
            break;
        }
    }
}

// One element as the model reads it in the outline: indented by depth, its index, role, label,
// value and states on one line.
std::string treeOutlineLine(const TreeElement& element) {
    std::string line = std::string(static_cast<std::size_t>(element.depth) * 2, ' ') + "- [" +
                       std::to_string(element.index) + "] " + element.role;
    if (!element.label.empty()) {
        line += " (" + element.label + ")";
    }
    if (!element.namedBy.empty()) {
        line += " named by " + element.namedBy;
    }
    if (element.value) {
        line += " value=" + outlineValue(*element.value,
                                         element.multiLine ? kTreeDocumentValue : kTreeFieldValue);
    }
    if (!element.states.empty()) {
        line += " [";
        for (std::size_t s = 0; s < element.states.size(); ++s) {
            line += (s == 0 ? "" : ", ") + element.states[s];
        }
        line += "]";
    }
    if (element.rowsLeft > 0) {
        line += " (" + std::to_string(element.rowsRead + element.rowsLeft) +
                " rows, the first and those around the selection below; scroll_in_app with a "
                "row's text reaches any of the rest)";
    }
    return line + "\n";
}

// The elements written as the tree the tools keep: each as JSON, and the outline.
AppsKeptTree treeWrite(const std::vector<TreeElement>& elements, const WindowInfo& window,
                       const std::string& bus, int maxElements) {
    AppsKeptTree kept;
    kept.window = window.windowId;
    kept.maxElements = maxElements;
    kept.bus = bus;
    kept.elements = nlohmann::json::array();
    kept.outline = "window_id=" + std::to_string(window.windowId) + "\n";
    for (const TreeElement& element : elements) {
        nlohmann::json item = {
            {"element_index", element.index},
            {"element_token", element.token},
            {"role", element.role},
            {"subrole", element.subrole},
            {"label", element.label},
            {"help", element.help},
            {"parent_index",
             element.parent < 0 ? nlohmann::json(nullptr) : nlohmann::json(element.parent)},
            {"actions", element.actions},
            {"states", element.states}};
        if (element.value) {
            item["value"] = *element.value;
        }
        if (element.row) {
            item["row"] = *element.row;
        }
        if (element.column) {
            item["column"] = *element.column;
        }
        kept.elements.push_back(std::move(item));
        kept.outline += treeOutlineLine(element);
    }
    return kept;
}

}  // namespace

// Reads the window's tree afresh: level by level, each level's objects read together, at most
// `maxElements` objects written out. What the window doesn't show is not read further: an object
// whose box is empty (GTK 4's hidden pages and revealers), or one without the showing state in a
// toolkit that keeps it. A table whose toolkit lists no row objects, or that holds more cells than
// a reading takes, gets rows made from its Table interface, each the parent of its cells and
// labelled by its row header or number. The elements come out in document order; the tokens
// handed out are kept for the tools that act on them.
AppsKeptTree appsReadTree(AccessibleApps::State& state, const A11yNode& frame,
                          const WindowInfo& window, int maxElements) {
    A11yReader& reader = state.reader;
    const bool gtk = reader.toolkit(frame.ref.bus) == "gtk";
    TreeObjects objects = treeReadLevels(reader, frame, gtk, maxElements);
    treeDropUnshownPages(reader, objects);
    treeReadSheets(reader, objects, maxElements);
    TreeWalk walk(objects, gtk);
    walk.walk(frame.ref, maxElements, window.title);
    treeDropDownValues(walk.elements);
    for (auto& [token, object] : walk.tokens) {
        state.tokens[token] = object;
    }
    return treeWrite(walk.elements, window, frame.ref.bus, maxElements);
}

}  // namespace tovin::driver
