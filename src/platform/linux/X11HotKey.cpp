/*
 * Takes desktop-wide keys by grabbing them on the root window of each X11 screen and reports their
 * presses through Qt's native event filter. Registering turns a virtual key into a keysym, then
 * into a keycode of the current keyboard, and grabs it once per lock variant; a key is kept in
 * m_grabs only when all its grabs succeeded. The filter matches incoming presses against m_grabs
 * and uses m_held and m_releasedAt to emit pressed() once per physical press.
 * createDesktopHotKey() picks this implementation or one that only gives a reason.
 */
#include "platform/linux/X11HotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>

namespace pxn {

namespace {

constexpr quint32 kKeysymF1 = 0xFFBE;
constexpr quint32 kKeysymHome = 0xFF50;
constexpr quint32 kKeysymEnd = 0xFF57;
constexpr quint32 kKeysymPageUp = 0xFF55;
constexpr quint32 kKeysymPageDown = 0xFF56;
constexpr quint32 kKeysymInsert = 0xFF63;
constexpr quint32 kKeysymDelete = 0xFFFF;
constexpr quint32 kKeysymNumLock = 0xFF7F;
constexpr quint8 kBadAccess = 10;
// The modifier bits a press can carry: Shift, Lock, Control, Mod1..Mod5.
constexpr quint16 kModifierBits = 0xFF;
// Longer than any auto-repeat delay in use; a held key repeats far sooner.
constexpr quint32 kRepeatGapMs = 2000;

// xcb hands out replies allocated with malloc, so they are released with free rather than delete.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// All keycodes whose mapping holds keysym; the first is the one to grab.
QList<quint8> keycodesOf(xcb_connection_t* c, quint32 keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends of the range count: keycodes 8 to 255 make 248, which still fits the quint8 of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    ReplyPtr<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, quint8(count)), nullptr),
        &std::free);
    QList<quint8> found;
    if (!reply)
        return found;
    // The reply is one flat table with perCode keysyms for each keycode, so entry j of keycode
    // min_keycode + i lies at i * perCode + j.
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int perCode = reply->keysyms_per_keycode;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < perCode; ++j)
            if (syms[i * perCode + j] == keysym) {
                // One match is enough; going on could list the same keycode twice when several of
                // its columns hold the keysym.
                found.append(quint8(setup->min_keycode + i));
                break;
            }
    return found;
}

// The modifier bit Num Lock is mapped to on this server (usually Mod2); 0 when none.
quint16 numLockMask(xcb_connection_t* c)
{
    const QList<quint8> numLock = keycodesOf(c, kKeysymNumLock);
    ReplyPtr<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!reply || numLock.isEmpty())
        return 0;
    // The table has eight rows, Shift to Mod5, of perModifier keycodes each; a 0 marks an unused
    // place. Num Lock found in row 4 gives 1 << 4 = 0x10, the Mod2 bit.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int k = 0; k < perModifier; ++k)
            if (codes[modifier * perModifier + k] &&
                numLock.contains(codes[modifier * perModifier + k]))
                return quint16(1u << modifier);
    return 0;
}

std::optional<quint16> x11Modifiers(quint32 modifiers)
{
    // An unknown modifier bit refuses the whole combination, since dropping it would grab a
    // different key than the one asked for.
    if (modifiers & ~quint32(HotKeyModifier::Alt | HotKeyModifier::Control | HotKeyModifier::Shift |
                             HotKeyModifier::Win))
        return std::nullopt;
    // Alt and Win are fixed to Mod1 and Mod4 here, whereas the Num Lock bit is looked up on the
    // server.
    quint16 mask = 0;
    if (modifiers & HotKeyModifier::Alt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & HotKeyModifier::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyModifier::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyModifier::Win)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Lets a caller set the reason and return the result in one statement; why may be null.
HotKeyResult answer(HotKeyResult result, const QString& reason, QString* why)
{
    if (why)
        *why = reason;
    return result;
}

} // namespace

quint32 keysymOfVirtualKey(quint32 virtualKey)
{
    // Function keys are consecutive in both numberings: F5 lies 4 above F1, giving 0xFFBE + 4 =
    // 0xFFC2.
    if (virtualKey >= VirtualKey::F1 && virtualKey <= VirtualKey::F24)
        return kKeysymF1 + (virtualKey - VirtualKey::F1);
    if (virtualKey >= '0' && virtualKey <= '9')
        return virtualKey; // the keysyms of the digits are their ASCII codes
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return virtualKey + ('a' - 'A'); // grabbed as the unshifted letter
    switch (virtualKey) {
    case VirtualKey::Home:
        return kKeysymHome;
    case VirtualKey::End:
        return kKeysymEnd;
    case VirtualKey::PageUp:
        return kKeysymPageUp;
    case VirtualKey::PageDown:
        return kKeysymPageDown;
    case VirtualKey::Insert:
        return kKeysymInsert;
    case VirtualKey::Delete:
        return kKeysymDelete;
    default:
        return 0;
    }
}

X11HotKey::X11HotKey(xcb_connection_t* connection, QObject* parent)
    : HotKey(parent), m_connection(connection)
{
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        m_roots.append(it.data->root);
    // Read once and kept, so that grabbing, ungrabbing and the event filter all work with the same
    // Num Lock bit.
    m_numLock = numLockMask(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

namespace {

// A round trip: the server has carried out every request sent before it, so a
// released key is free for other programs once the release returns (a flush
// alone lets another connection's grab overtake it).
void waitUntilProcessed(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace

X11HotKey::~X11HotKey()
{
    // Without the application its connection is gone, and the grabs went with it.
    if (!QCoreApplication::instance())
        return;
    // The filter goes first, so no event reaches this object while its grabs are being released.
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab);
    waitUntilProcessed(m_connection);
}

bool X11HotKey::supported(QString*) const
{
    return true;
}

QList<quint16> X11HotKey::lockVariants() const
{
    // A grab matches the exact modifier state, so each lock combination needs its own. Without a
    // Num Lock bit two variants are enough; adding them again with a zero bit would only repeat
    // the first two.
    QList<quint16> variants = {0, XCB_MOD_MASK_LOCK};
    if (m_numLock)
        variants += {m_numLock, quint16(m_numLock | XCB_MOD_MASK_LOCK)};
    return variants;
}

void X11HotKey::ungrab(const Grab& grab)
{
    for (quint32 root : std::as_const(m_roots))
        for (quint16 variant : lockVariants())
            xcb_ungrab_key(m_connection, grab.keycode, root, grab.modifiers | variant);
}

HotKeyResult X11HotKey::registerHotKey(quint16 id, quint32 modifiers, quint32 virtualKey,
                                       QString* why)
{
    // An empty mask is valid and means a key without modifiers, so a refusal is told by nullopt;
    // for the keysym, 0 itself means none.
    const std::optional<quint16> mask = x11Modifiers(modifiers);
    const quint32 keysym = keysymOfVirtualKey(virtualKey);
    if (!mask || !keysym)
        return answer(HotKeyResult::InvalidKey,
                      QStringLiteral("key 0x%1 with modifiers 0x%2 has no X11 counterpart")
                          .arg(virtualKey, 0, 16)
                          .arg(modifiers, 0, 16),
                      why);
    const QList<quint8> keycodes = keycodesOf(m_connection, keysym);
    if (keycodes.isEmpty())
        return answer(HotKeyResult::InvalidKey,
                      QStringLiteral("the keyboard has no key for keysym 0x%1").arg(keysym, 0, 16),
                      why);
    const Grab grab{id, keycodes.first(), *mask};
    for (const Grab& held : std::as_const(m_grabs)) {
        if (held.keycode != grab.keycode || held.modifiers != grab.modifiers)
            continue;
        // Registering the same key again under its own id succeeds without a second grab, while
        // one id may hold several different keys.
        if (held.id == id)
            return HotKeyResult::Ok;
        return answer(HotKeyResult::Taken,
                      QStringLiteral("the key is already registered under id %1").arg(held.id),
                      why);
    }

    // All requests are sent before the first answer is awaited, so the waiting is shared instead
    // of costing one round trip per grab.
    QList<xcb_void_cookie_t> cookies;
    for (quint32 root : std::as_const(m_roots))
        for (quint16 variant : lockVariants())
            cookies.append(xcb_grab_key_checked(m_connection, 1, root, grab.modifiers | variant,
                                                grab.keycode, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
    quint8 errorCode = 0;
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            // The first error decides the result, but the loop goes on so that each further error
            // is fetched and freed too.
            errorCode = errorCode ? errorCode : error->error_code;
            std::free(error);
        }
    }
    if (errorCode) {
        // Ungrabbing also releases the variants we did get; it never touches another client's.
        ungrab(grab);
        xcb_flush(m_connection);
        if (errorCode == kBadAccess)
            return answer(HotKeyResult::Taken, QStringLiteral("another program holds this key"),
                          why);
        return answer(HotKeyResult::Failed,
                      QStringLiteral("the X server refused the key grab (error %1)").arg(errorCode),
                      why);
    }
    m_grabs.append(grab);
    return HotKeyResult::Ok;
}

HotKeyResult X11HotKey::unregisterHotKey(quint16 id, QString* why)
{
    bool found = false;
    // Walks backwards because removeAt() shifts the later entries down, and goes on after a match
    // since an id may hold several keys.
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        if (m_grabs[i].id != id)
            continue;
        ungrab(m_grabs[i]);
        m_grabs.removeAt(i);
        found = true;
    }
    waitUntilProcessed(m_connection);
    if (!found)
        return answer(HotKeyResult::Failed,
                      QStringLiteral("no hot key is registered under id %1").arg(id), why);
    return HotKeyResult::Ok;
}

// Tells a repeat from a fresh press and records the press either way, so it must be called exactly
// once per matching press event.
bool X11HotKey::isRepeat(quint8 keycode, quint32 time)
{
    // A press at the very time of a release is the server's auto-repeat
    // without detectable auto-repeat.
    const auto released = m_releasedAt.constFind(keycode);
    const bool pairedWithRelease = released != m_releasedAt.cend() && *released == time;
    // The unsigned difference stays right when the server's millisecond clock wraps: from
    // 0xFFFFFF00 to 0x100 it is 0x200, or 512 ms, well under the limit.
    for (Held& held : m_held) {
        if (held.keycode != keycode)
            continue;
        // a release that never came (the grab went meanwhile) does not keep
        // the key down for good: repeats follow each other far sooner
        const bool repeat = quint32(time - held.pressedAt) < kRepeatGapMs;
        // Renewed on repeats as well, so the gap is measured from the latest press and a key held
        // for ten seconds still counts as repeating.
        held.pressedAt = time;
        return repeat || pairedWithRelease;
    }
    // A paired release has already removed the entry: released at 5000 and pressed at 5000, the
    // key is added again here and still reported as a repeat.
    m_held.append({keycode, time});
    return pairedWithRelease;
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events that a client sent with SendEvent; the type is in the other
    // seven.
    const quint8 type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // the release event has the press event's layout
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    const bool atRoot = m_roots.contains(key->event);
    if (type == XCB_KEY_RELEASE) {
        // The grabs report to our own windows first (owner events), so the
        // release of a held key may come there rather than to the root.
        const bool wasHeld =
            m_held.removeIf([&](const Held& held) { return held.keycode == key->detail; }) > 0;
        if (wasHeld)
            m_releasedAt.insert(key->detail, key->time);
        return wasHeld && atRoot;
    }
    if (!atRoot)
        return false;
    // With Ctrl down and both locks on, Num Lock being Mod2, the state 0x16 becomes 0x04 and
    // matches a grab stored with Control alone. The mask also drops the mouse button bits above
    // 0xFF.
    const quint16 locks = quint16(XCB_MOD_MASK_LOCK | m_numLock);
    const quint16 state = key->state & kModifierBits & ~locks;
    for (const Grab& grab : std::as_const(m_grabs)) {
        if (grab.keycode == key->detail && grab.modifiers == state) {
            // A repeat emits nothing but is still consumed, so Qt does not see it as ordinary key
            // input.
            if (!isRepeat(key->detail, key->time))
                Q_EMIT pressed(grab.id);
            return true;
        }
    }
    return false;
}

std::unique_ptr<HotKey> createDesktopHotKey(QObject* parent)
{
    const QString platform = QGuiApplication::platformName();
    // The variable is tested besides the platform name, so an application running on xcb inside a
    // Wayland session is turned down too.
    if (platform == QLatin1String("wayland") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return std::make_unique<UnavailableHotKey>(
            QStringLiteral("Wayland does not let a program take a key for the whole desktop"),
            parent);
    if (platform != QLatin1String("xcb"))
        return std::make_unique<UnavailableHotKey>(
            QStringLiteral("the display platform \"%1\" has no global keys").arg(platform), parent);
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::make_unique<UnavailableHotKey>(QStringLiteral("no connection to the X server"),
                                                   parent);
    return std::make_unique<X11HotKey>(x11->connection(), parent);
}

} // namespace pxn
