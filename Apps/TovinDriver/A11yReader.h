#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// GLib's types stay out of this header.
struct _GDBusConnection;

namespace tovin::driver {

// One object on the accessibility bus: the bus name of its app and its object path.
struct A11yRef {
    std::string bus;
    std::string path;
    friend bool operator==(const A11yRef&, const A11yRef&) = default;
    friend auto operator<=>(const A11yRef&, const A11yRef&) = default;
};

// The rectangle of an object, in the coordinates it was asked in.
struct A11yExtents {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const A11yExtents&, const A11yExtents&) = default;
};

// What a tree walk reads of one object.
struct A11yNode {
    A11yRef ref;
    std::string role;  // libatspi's role name: "push button", "table row"…
    std::string name;
    std::string description;
    std::vector<std::string> interfaces;  // "org.a11y.atspi.Action"…
    std::vector<std::string> actions;     // the Action interface's names, when it lists one
    std::vector<A11yRef> children;
    // How many children it says it has; its children are not asked for when they are more than
    // a reading can take (a sheet's cells) or it manages its descendants itself.
    int childCount = 0;
    bool childrenLeft = false;            // it has children that were not asked for
    std::optional<std::uint64_t> states;  // AT-SPI's bit set; none when it didn't answer
    // Its box in its window's coordinates, when it offers a place (the Component interface).
    std::optional<A11yExtents> box;
    // What it holds, read for the roles whose content a person reads: a field's text (never a
    // password field's: of that only `textLength`), a number's value.
    std::optional<std::string> text;
    std::optional<int> textLength;
    std::optional<double> value;
    bool has(const std::string& interface) const;
    bool hasState(int state) const;
};

// A table's row as the Table interface gives it, for toolkits that list no row objects.
struct A11yTableRow {
    std::string label;  // the row header's name, else the row's description, else its number
    std::vector<A11yRef> cells;
    int index = 0;        // the row's index in its table
    int firstColumn = 0;  // the column of its first cell
};

// Which coordinates a box is asked in: the screen's, or its window's (AT-SPI's coord types).
enum class A11yCoords { screen = 0, window = 1 };

// A top-level object of an app on the accessibility bus: one of its windows.
struct A11yWindow {
    A11yRef ref;
    std::string app;  // the app's accessible name ("gedit", "fixture-form")
    std::int64_t pid = 0;
    std::string role;  // "frame", "dialog", "window"…
    std::string name;  // its title
    std::uint64_t states = 0;
    std::optional<A11yExtents> box;  // in the window's own coordinates
};

// A connection of its own to the accessibility bus, made for reading whole trees fast: the calls
// for every object of one level of a tree go out together and their answers are gathered as they
// come, so a window of five hundred objects costs a few dozen waits, not thousands. Only the
// interfaces an object lists are called, and properties are read one by one, except from GTK
// apps, which answer Properties.GetAll (Qt 6.4 apps do not survive it). An app that offers a
// connection of its own (the Application interface's GetApplicationBusAddress, as GTK's bridge
// does) is called there directly, without the bus daemon passing every call and answer on.
//
// Each call waits at most three seconds; an object that does not answer reads as empty. Not
// thread-safe: the driver serves one tool at a time.
class A11yReader {
  public:
    A11yReader();
    ~A11yReader();
    A11yReader(const A11yReader&) = delete;
    A11yReader& operator=(const A11yReader&) = delete;

    // The root of the app whose accessibility connection is `bus`.
    static A11yRef root(const std::string& bus);

    // The objects, in the order given. Throws std::runtime_error when the bus can't be reached.
    std::vector<A11yNode> read(const std::vector<A11yRef>& refs);
    // Reads `refs` and, as each object's role, states, place and children come in, hands it to
    // `visit`, which gives the objects to read after it (its children to read, or none); their
    // calls go out at once, whatever else is still out, so a tree costs about two waits a level
    // with the levels' calls overlapping, not three waits a level each waiting for the slowest.
    // Its text, number and actions may come after the visit. Every object read, whole, in the
    // order its reading began (`refs` first, as given).
    using Visit = std::function<std::vector<A11yRef>(A11yNode&)>;
    std::vector<A11yNode> walk(const std::vector<A11yRef>& refs, const Visit& visit,
                               bool windows = false);
    // Windows (or an app's root), read as `read` does but with their children and place asked
    // with their first calls, a wait sooner: a window never holds more children than a reading
    // takes, as a sheet or a long list may.
    std::vector<A11yNode> readWindows(const std::vector<A11yRef>& refs);
    // At most `budget` rows of each table, in the order given. A table that is larger than the
    // budget gives the rows and columns of its part on the screen, found from the cells at its
    // corners (a spreadsheet's millions of cells are never all read).
    std::vector<std::vector<A11yTableRow>> tableRows(const std::vector<A11yRef>& tables,
                                                     int budget);

    // Every window of every app on the bus, read together.
    std::vector<A11yWindow> windows();
    // Whether a connection of this name is on the bus: an app's bus name, while it runs. Told
    // without a call by an app's own connection, while it is open.
    bool present(const std::string& bus);
    // The processes of the apps on the bus.
    std::vector<std::int64_t> applicationPids();

    // Acting on one object.
    std::vector<std::string> actionNames(const A11yRef& ref);
    bool doAction(const A11yRef& ref, int index);
    std::optional<A11yExtents> extents(const A11yRef& ref, A11yCoords coords = A11yCoords::screen);
    // Asks the toolkit to scroll the object into view; false when it can't or won't.
    bool scrollTo(const A11yRef& ref);
    // The object the toolkit shows at a point of `ref`'s window, deepest first; none when the
    // point holds nothing or the toolkit doesn't say.
    std::optional<A11yRef> objectAt(const A11yRef& ref, int x, int y, A11yCoords coords);
    // Many at once: each object asked at its own point (window coordinates).
    struct PointAsked {
        A11yRef ref;
        int x = 0, y = 0;
    };
    std::vector<std::optional<A11yRef>> objectsAt(const std::vector<PointAsked>& asked);
    // The object's parent; none for an app's root or when it doesn't answer.
    std::optional<A11yRef> parent(const A11yRef& ref);
    // The object's states as AT-SPI's bit set (ATSPI_STATE_* bits); none when it doesn't answer.
    std::optional<std::uint64_t> states(const A11yRef& ref);
    std::string name(const A11yRef& ref);
    // The whole text of an object that offers the Text interface; none when it offers none.
    std::optional<std::string> text(const A11yRef& ref);
    // Whether the object answered: false when it or its app has gone.
    bool grabFocus(const A11yRef& ref);
    // Inserts `text` at `at`, else at the caret of a field that has the focus, else at its end (a
    // field without the focus keeps its caret at the start in GTK 4). The character offset it
    // went in at; none when the object offers no editable text or refuses.
    std::optional<int> insertText(const A11yRef& ref, const std::string& text,
                                  std::optional<int> at = std::nullopt);
    // The caret's character offset in the object's text; none when it has no caret.
    std::optional<int> caretOffset(const A11yRef& ref);
    // Moves the caret; false when the object refuses.
    bool setCaretOffset(const A11yRef& ref, int offset);
    std::vector<std::string> interfaces(const A11yRef& ref);
    // The toolkit the app at `bus` names itself by, lower-cased ("gtk", "qt"…); asked once.
    std::string toolkit(const std::string& bus);
    // The selected part of a field's text, as character offsets; none when nothing is selected.
    std::optional<std::pair<int, int>> selection(const A11yRef& ref);
    // Deletes characters [start, end) of an editable field; false when it refuses.
    bool deleteText(const A11yRef& ref, int start, int end);
    // The cell at (row, column) of a table, its row and column at a child index, and its size.
    std::optional<A11yRef> cellAt(const A11yRef& table, int row, int column);
    // The children of `parent` at indices [first, first + count), asked together: a list holding
    // more than a reading takes is read only in its part. Those that don't answer are left out.
    std::vector<A11yRef> childrenAt(const A11yRef& parent, int first, int count);
    // The names of many objects, and the first child of each (none where it has none), asked
    // together: a list's rows are searched by what they say without reading their subtrees.
    std::vector<std::string> names(const std::vector<A11yRef>& refs);
    std::vector<std::optional<A11yRef>> firstChildren(const std::vector<A11yRef>& refs);
    // The Selection interface: selects the child at an index (false when the list refuses or
    // offers none), and the first selected child (none when nothing is selected).
    bool selectChild(const A11yRef& list, int index);
    std::optional<A11yRef> selectedChild(const A11yRef& list);
    std::optional<std::pair<int, int>> cellPlace(const A11yRef& table, int childIndex);
    std::optional<std::pair<int, int>> tableSize(const A11yRef& table);
    int indexInParent(const A11yRef& ref);
    // The Value interface's number; none when it offers none. Whether a setting took is read
    // back: its answer carries nothing.
    std::optional<double> currentValue(const A11yRef& ref);
    void setCurrentValue(const A11yRef& ref, double value);
    // The Value interface's least and greatest numbers; none when it offers none.
    std::optional<std::pair<double, double>> valueRange(const A11yRef& ref);

    // A bound for every call from now on, besides each call's own: a call due after it is not
    // made, and one waiting at it is given up. None lifts it. `late` says whether a call was
    // given up or left out since the bound was set.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
    bool late() const { return late_; }

    // The rows and columns of a table that a reading covers.
    struct TableSpan {
        int firstRow = 0, rows = 0, firstColumn = 0, columns = 0;
    };

    struct Call;
    struct Batch;
    struct Reading;

  private:
    _GDBusConnection* connection();
    // The app's own connection for `bus`, or null when it offers none (then the bus is used).
    _GDBusConnection* direct(const std::string& bus);
    // Whether the app at `bus` answers Properties.GetAll (GTK's bridge does), asked once.
    bool answersGetAll(const std::string& bus);
    void callAll(std::vector<Call>& calls);
    // Sends `calls` as part of `batch`, with a filter per connection added to `filters` once;
    // those not sent (past the deadline, or a connection that refused) are put among its answers
    // unanswered.
    void send(const std::vector<Call*>& calls, Batch& batch,
              std::map<_GDBusConnection*, unsigned>& filters);
    // The registry's applications, and a call per application for the process that owns its
    // connection (made, not yet sent, so the caller batches more calls with them).
    std::vector<A11yRef> desktopApps();
    static Call ownerCall(const A11yRef& app);
    // The part of a large table on the screen; none when its corners can't be found.
    std::optional<TableSpan> shownCells(const A11yRef& table, int rows, int columns);

    _GDBusConnection* connection_ = nullptr;
    std::map<std::string, _GDBusConnection*> direct_;  // by bus name; null: asked, none offered
    std::map<std::string, bool> getAll_;               // by bus name
    std::map<std::string, std::string> toolkits_;      // by bus name
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool late_ = false;
};

}  // namespace tovin::driver
