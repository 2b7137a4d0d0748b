/*
 * Asks an X server about its windows over a single xcb connection and turns the replies into Qt
 * values. The constructor connects, finds the root window and looks up the atoms that the queries
 * depend on. A query then sends its requests, gathers each reply through Answer, which also frees
 * errors, and maps a missing reply to an empty result. Window ids travel as decimal text and are
 * converted at the edges by WindowId and IdText. Search sends requests in batches before reading
 * replies, which keeps the waiting for the server low.
 */
#include "XDisplayQueries.h"

#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <xcb/xcb.h>

namespace {

// Zero, which is never a real window; the helpers use it both for an unreadable id and for a
// property that names no window.
constexpr xcb_window_t NoWindow = XCB_WINDOW_NONE;

// xcb allocates replies with malloc, so a unique_ptr must release them with free rather than its
// default delete.
struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using TReply = std::unique_ptr<T, FreeReply>;

// The answer to a request; null when the server answered with an error (most often a window
// that is gone by now) or the connection broke. Every request sent is answered here, so that
// none is left waiting inside the connection.
template <typename T, typename Cookie>
TReply<T> Answer(xcb_connection_t *connection,
                 T *(*reply)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
{
    // An error is a separate malloc'd block that belongs to the caller. It stays null on success,
    // where free does nothing.
    xcb_generic_error_t *error = nullptr;
    TReply<T> answer(reply(connection, cookie, &error));
    std::free(error);
    return answer;
}

// Names are short; this is far beyond any.
constexpr std::uint32_t PropertyWords = 1 << 16;

// Only sends the request. The caller must pass the cookie to Answer, and can send further requests
// before doing so.
xcb_get_property_cookie_t AskProperty(xcb_connection_t *connection, xcb_window_t window,
                                      xcb_atom_t property)
{
    // The length counts 4-byte units, so 65,536 words allow up to 262,144 bytes. The leading 0
    // means that reading does not delete the property.
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            PropertyWords);
}

QByteArray Bytes(const xcb_get_property_reply_t *reply)
{
    // A property that is not set comes back as a reply with format 0, so it ends here too, like
    // one made of 16- or 32-bit items.
    if (!reply || reply->format != 8)
        return {};
    // Copies the bytes, since the value lies inside the reply and goes when the reply is freed.
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

// _NET_WM_NAME is UTF-8 by definition; WM_NAME is Latin-1 unless it says otherwise.
QString NameFrom(const xcb_get_property_reply_t *netWmName, const xcb_get_property_reply_t *wmName,
                 xcb_atom_t utf8String)
{
    // An empty _NET_WM_NAME counts as absent and falls through to WM_NAME.
    if (const QByteArray name = Bytes(netWmName); !name.isEmpty())
        return QString::fromUtf8(name);
    const QByteArray name = Bytes(wmName);
    return wmName && wmName->type == utf8String ? QString::fromUtf8(name)
                                                : QString::fromLatin1(name);
}

xcb_window_t WindowId(const QString &id)
{
    bool valid = false;
    // Reads base 10 only: "4194305" is accepted, while "0x400001", an empty string or a negative
    // number gives NoWindow.
    const uint window = id.toUInt(&valid);
    return valid ? window : NoWindow;
}

QString IdText(xcb_window_t window)
{
    return window == NoWindow ? QString() : QString::number(window);
}

// Words for the codes of xcb_connection_has_error; the default also takes in XCB_CONN_ERROR, the
// general socket or stream failure.
QString Reason(int code)
{
    switch (code) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return QStringLiteral("an extension it needs is missing");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return QStringLiteral("a request was longer than the server takes");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("the display name cannot be read");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the display has no such screen");
    default:
        return QStringLiteral("the server cannot be reached or has gone away");
    }
}

} // namespace

XDisplayQueries::XDisplayQueries(const QString &display) : m_display(display)
{
    int screen = 0;
    // xcb_connect returns an object even when it fails, with the error recorded inside, so success
    // has to be asked for separately. It also writes the screen number taken from the display name
    // into screen.
    m_connection = xcb_connect(display.toLocal8Bit().constData(), &screen);
    if (!IsConnected())
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps forward once per screen number: for screen 1 the loop advances once and leaves the
    // iterator on the second root. If the screens run out first, rem is 0 and m_root stays 0.
    for (; screens.rem > 0 && screen > 0; --screen)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        m_root = screens.data->root;

    // Pairs each atom name with the member that receives it; cookies below follow the same order,
    // so index i means the same atom in both.
    const std::pair<const char *, std::uint32_t *> atoms[] = {
        {"_NET_WM_NAME", &m_netWmName},
        {"UTF8_STRING", &m_utf8String},
        {"WM_STATE", &m_wmState},
        {"_NET_ACTIVE_WINDOW", &m_netActiveWindow},
        {"_NET_SUPPORTING_WM_CHECK", &m_netSupportingWmCheck},
        {"_NET_WM_PID", &m_netWmPid}};
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // All requests leave before the first reply is awaited, so the lookups share about one round
    // trip. The 0 argument has the server create an atom that does not exist yet.
    for (const auto &[name, atom] : atoms)
        cookies.push_back(
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(strlen(name)), name));
    // A failed lookup leaves its member at 0.
    for (std::size_t i = 0; i < cookies.size(); ++i)
        if (const auto reply = Answer(m_connection, xcb_intern_atom_reply, cookies[i]))
            *atoms[i].second = reply->atom;
}

XDisplayQueries::~XDisplayQueries()
{
    // Needed after a failed connection as well, because the object from xcb_connect must still be
    // released.
    xcb_disconnect(m_connection);
}

bool XDisplayQueries::IsConnected() const
{
    // xcb keeps this error once it is set, so a broken connection never becomes usable again and a
    // new object is needed.
    return xcb_connection_has_error(m_connection) == 0;
}

QString XDisplayQueries::ErrorString() const
{
    const int code = xcb_connection_has_error(m_connection);
    if (code == 0)
        return {};
    return QStringLiteral("X display %1: %2").arg(m_display, Reason(code));
}

// Works in two passes: the first walks the tree by level, recording matching windows and the
// children of each, the second puts the matches in order. The filters given must all hold; a null
// name or an empty processId leaves that filter out.
std::vector<std::uint32_t> XDisplayQueries::Search(bool viewableOnly,
                                                   const QRegularExpression *name,
                                                   std::optional<qint64> processId)
{
    if (!IsConnected())
        return {};
    // The tree a level at a time, each level's requests all sent before the first answer is
    // read: as many round trips as the tree is deep. A window that is not viewable has no
    // viewable descendants, so a search for viewable ones goes no deeper there.
    struct TAsked
    {
        // One window's outstanding requests. An optional without a value means that the request
        // was not sent, so no answer may be awaited for it.
        xcb_window_t window;
        xcb_query_tree_cookie_t tree;
        std::optional<xcb_get_window_attributes_cookie_t> attributes;
        std::optional<xcb_get_property_cookie_t> netWmName, wmName, pid;
    };
    // Children stay in the order the server lists them, bottom of the stack first, which the final
    // ordering relies on.
    std::unordered_map<xcb_window_t, std::vector<xcb_window_t>> children;
    std::unordered_set<xcb_window_t> matching;
    std::vector<xcb_window_t> level{m_root};
    for (bool root = true; !level.empty(); root = false) {
        std::vector<TAsked> asked;
        asked.reserve(level.size());
        for (const xcb_window_t window : level) {
            TAsked &ask = asked.emplace_back(
                TAsked{window, xcb_query_tree(m_connection, window), {}, {}, {}, {}});
            // The root is asked only for its tree and can never be a match itself, as matches
            // starts out false for it.
            if (root)
                continue; // only its children are searched
            if (viewableOnly)
                ask.attributes = xcb_get_window_attributes(m_connection, window);
            if (name) {
                ask.netWmName = AskProperty(m_connection, window, m_netWmName);
                ask.wmName = AskProperty(m_connection, window, XCB_ATOM_WM_NAME);
            }
            // Asks for a single 32-bit item of type CARDINAL; a property of another type comes
            // back without a value.
            if (processId)
                ask.pid =
                    xcb_get_property(m_connection, 0, window, m_netWmPid, XCB_ATOM_CARDINAL, 0, 1);
        }
        std::vector<xcb_window_t> next;
        for (const TAsked &ask : asked) {
            bool viewable = true;
            bool matches = !root;
            if (ask.attributes) {
                // A window that vanished has no attributes and counts as not viewable, so it
                // neither matches nor is searched further.
                const auto attributes =
                    Answer(m_connection, xcb_get_window_attributes_reply, *ask.attributes);
                viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                matches = matches && viewable;
            }
            // Both name requests are sent together, so testing one optional is enough for both.
            if (ask.netWmName) {
                // Both replies are fetched before matches is looked at; a short cut here would
                // leave an answer uncollected.
                const auto netWmName = Answer(m_connection, xcb_get_property_reply, *ask.netWmName);
                const auto wmName = Answer(m_connection, xcb_get_property_reply, *ask.wmName);
                matches =
                    matches &&
                    name->match(NameFrom(netWmName.get(), wmName.get(), m_utf8String)).hasMatch();
            }
            if (ask.pid) {
                const auto pid = Answer(m_connection, xcb_get_property_reply, *ask.pid);
                // Format and length are checked before the value is read, since a missing property
                // has no bytes to point at. The unsigned value is widened for the comparison, so a
                // negative processId matches nothing.
                matches = matches && pid && pid->format == 32 &&
                          xcb_get_property_value_length(pid.get()) >= 4 &&
                          *static_cast<const std::uint32_t *>(xcb_get_property_value(pid.get())) ==
                              *processId;
            }
            if (matches)
                matching.insert(ask.window);
            // The tree reply is collected before the test on viewable, so a skipped window leaves
            // no answer behind.
            const auto tree = Answer(m_connection, xcb_query_tree_reply, ask.tree);
            if (!tree || !viewable)
                continue;
            const xcb_window_t *first = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            // The ids are copied here and into next because first points into the reply, which is
            // freed at the end of this turn.
            children[ask.window].assign(first, first + count);
            next.insert(next.end(), first, first + count);
        }
        level = std::move(next);
    }
    // A connection lost midway would leave a partial tree, so the result is dropped as a whole.
    if (!IsConnected())
        return {};

    // xdotool's order: a window's matching children from the bottom of the stack up, then the
    // search goes down into each child in turn.
    std::vector<std::uint32_t> found;
    // The lambda receives itself as self in order to recurse. If the root holds 10 and 20, 10
    // holds 11, 11 holds 12 and 20 holds 21, and all match, the result is 10, 20, 11, 12, 21.
    // Windows that do not match are still descended into, as their children may.
    const auto visit = [&](const auto &self, xcb_window_t window) -> void {
        const auto below = children.find(window);
        if (below == children.end())
            return;
        for (const xcb_window_t child : below->second)
            if (matching.count(child))
                found.push_back(child);
        for (const xcb_window_t child : below->second)
            self(self, child);
    };
    visit(visit, m_root);
    return found;
}

QStringList XDisplayQueries::Windows(const QString &pattern, bool viewableOnly)
{
    // The pattern may match anywhere in the name, so an empty one finds windows without a name
    // too. An invalid pattern matches nothing.
    const QRegularExpression name(pattern, QRegularExpression::CaseInsensitiveOption);
    QStringList ids;
    for (const std::uint32_t window : Search(viewableOnly, &name, std::nullopt))
        ids << IdText(window);
    return ids;
}

QStringList XDisplayQueries::WindowsOfProcess(qint64 processId, bool viewableOnly)
{
    QStringList ids;
    for (const std::uint32_t window : Search(viewableOnly, nullptr, processId))
        ids << IdText(window);
    return ids;
}

std::optional<std::uint32_t> XDisplayQueries::Cardinal(std::uint32_t window, std::uint32_t property,
                                                       std::uint32_t type)
{
    // Also spares a request when the id could not be read, as WindowId then gives NoWindow.
    if (window == NoWindow || !IsConnected())
        return std::nullopt;
    const auto reply = Answer(m_connection, xcb_get_property_reply,
                              xcb_get_property(m_connection, 0, window, property, type, 0, 1));
    // If the property exists with another type, the server reports that type but sends no value,
    // so the length test catches it.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}

QString XDisplayQueries::ActiveWindow()
{
    // A missing property and a stored 0 both end as an empty string, through value_or and IdText.
    return IdText(Cardinal(m_root, m_netActiveWindow, XCB_ATOM_WINDOW).value_or(NoWindow));
}

QString XDisplayQueries::FocusedWindow()
{
    if (!IsConnected())
        return {};
    const auto focus =
        Answer(m_connection, xcb_get_input_focus_reply, xcb_get_input_focus(m_connection));
    // Neither None nor PointerRoot is a window id that could be followed upwards; with PointerRoot
    // the focus moves with the pointer.
    if (!focus || focus->focus == NoWindow || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return {};
    // Up to the first window with WM_STATE; a focus with none above it is told as it is.
    for (xcb_window_t window = focus->focus; window != NoWindow;) {
        // Only the presence of WM_STATE matters here, so any type is accepted and one word is
        // enough.
        const auto state = Answer(
            m_connection, xcb_get_property_reply,
            xcb_get_property(m_connection, 0, window, m_wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 1));
        if (state && xcb_get_property_value_length(state.get()) > 0)
            return IdText(window);
        const auto tree =
            Answer(m_connection, xcb_query_tree_reply, xcb_query_tree(m_connection, window));
        // The root's parent is None, which ends the climb; a window that vanished on the way ends
        // it as well.
        window = tree ? tree->parent : NoWindow;
    }
    // The climb also ends when the connection breaks, and then the focus must not be reported as
    // if no ancestor had WM_STATE.
    return IsConnected() ? IdText(focus->focus) : QString();
}

// The WM_STATE atom is passed twice because the property's type bears the same name. Its first
// word is the state; a missing property becomes 0 and so reads like a withdrawn window.
QString XDisplayQueries::WindowState(const QString &id)
{
    // ICCCM's states: 1 is NormalState, 3 IconicState; 0 is WithdrawnState.
    switch (Cardinal(WindowId(id), m_wmState, m_wmState).value_or(0)) {
    case 1:
        return QStringLiteral("Normal");
    case 3:
        return QStringLiteral("Iconic");
    default:
        return {};
    }
}

bool XDisplayQueries::WindowExists(const QString &id)
{
    const xcb_window_t window = WindowId(id);
    if (window == NoWindow || !IsConnected())
        return false;
    // The attributes themselves are not used: the server answers for an existing window, mapped or
    // not, and sends an error for one that is gone.
    return Answer(m_connection, xcb_get_window_attributes_reply,
                  xcb_get_window_attributes(m_connection, window)) != nullptr;
}

QString XDisplayQueries::SupportingWindow()
{
    return IdText(Cardinal(m_root, m_netSupportingWmCheck, XCB_ATOM_WINDOW).value_or(NoWindow));
}

QString XDisplayQueries::WindowName(const QString &id)
{
    const xcb_window_t window = WindowId(id);
    if (window == NoWindow || !IsConnected())
        return {};
    // Both requests go out before either answer is awaited, so the fallback name costs no extra
    // round trip.
    const xcb_get_property_cookie_t netWmName = AskProperty(m_connection, window, m_netWmName);
    const xcb_get_property_cookie_t wmName = AskProperty(m_connection, window, XCB_ATOM_WM_NAME);
    const auto netWmNameReply = Answer(m_connection, xcb_get_property_reply, netWmName);
    const auto wmNameReply = Answer(m_connection, xcb_get_property_reply, wmName);
    return NameFrom(netWmNameReply.get(), wmNameReply.get(), m_utf8String);
}

std::optional<QPoint> XDisplayQueries::Position(const QString &id)
{
    const xcb_window_t window = WindowId(id);
    if (window == NoWindow || !IsConnected())
        return std::nullopt;
    // Translates the window's own origin (0, 0) to the root, which gives the right place even when
    // a window manager has put the window inside a frame.
    const auto place = Answer(m_connection, xcb_translate_coordinates_reply,
                              xcb_translate_coordinates(m_connection, window, m_root, 0, 0));
    if (!place)
        return std::nullopt;
    return QPoint(place->dst_x, place->dst_y);
}

std::optional<QSize> XDisplayQueries::Size(const QString &id)
{
    const xcb_window_t window = WindowId(id);
    if (window == NoWindow || !IsConnected())
        return std::nullopt;
    const auto geometry =
        Answer(m_connection, xcb_get_geometry_reply, xcb_get_geometry(m_connection, window));
    if (!geometry)
        return std::nullopt;
    // Width and height are those of the inside, without the X border.
    return QSize(geometry->width, geometry->height);
}

qint64 XDisplayQueries::ProcessId(const QString &id)
{
    // An unreadable id, a window that is gone and a missing property all give 0.
    return Cardinal(WindowId(id), m_netWmPid, XCB_ATOM_CARDINAL).value_or(0);
}

QByteArray XDisplayQueries::Pixels(const QString &id, int x, int y, int width, int height)
{
    const xcb_window_t window = WindowId(id);
    // Sizes are rejected before the casts below, where a negative one would turn into a large
    // unsigned number.
    if (window == NoWindow || !IsConnected() || width <= 0 || height <= 0)
        return {};
    // X carries positions as signed and sizes as unsigned 16-bit values, so the arguments must fit
    // those ranges. The mask ~0u asks for all colour planes.
    const auto image =
        Answer(m_connection, xcb_get_image_reply,
               xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(x),
                             std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0u));
    // The server refuses the request with an error unless the window is viewable and the rectangle
    // lies wholly inside it and on the screen, so a part that sticks out gives an empty result,
    // not a cropped one.
    if (!image)
        return {};
    return QByteArray(reinterpret_cast<const char *>(xcb_get_image_data(image.get())),
                      xcb_get_image_data_length(image.get()));
}
