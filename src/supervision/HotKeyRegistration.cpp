/*
 * Registers and releases a single global hot key. Its identifier is derived from a global atom and
 * kept in the shared state, where unregisterLineChangeHotKey finds it again, so a release belongs
 * after SetHotKeyClick. Without a HotKey object both do nothing.
 */
#include "supervision/HotKeyRegistration.h"

#include "platform/HotKey.h"
#include "shell/AppContext.h"
#include "shell/LogCategories.h"
#include "supervision/SettingsMessages.h"

namespace pxn {

namespace {

const QString kAtomName = QStringLiteral("MyHotKey");
const QString kShortcutName = QStringLiteral("next-line");
constexpr int kFirstStringAtom = 0xC000;

} // namespace

void SetHotKeyClick(AppContext& context, quint32 virtualKey)
{
    if (!context.hotKey)
        return;
    HotKey& hotKey = *context.hotKey;
    const quint16 atom = hotKey.globalAddAtom(kAtomName);
    // String atoms start at 0xC000 and a program's hot key identifiers end at 0xBFFF, so the
    // offset is taken off: atom 0xC012 gives identifier 0x12.
    context.state.HotKeyId = quint16(atom - kFirstStringAtom);
    // the name a desktop that binds keys itself keeps it under, and shows
    hotKey.nameHotKey(quint16(context.state.HotKeyId), kShortcutName,
                      context.texts()(kHotKeyDescription));
    QString why;
    const HotKeyResult result =
        hotKey.registerHotKey(quint16(context.state.HotKeyId), 0, virtualKey, &why);
    if (result == HotKeyResult::Pending)
        qCInfo(lcSupervision) << "the hot key waits for the desktop:" << why;
    else if (result != HotKeyResult::Ok)
        qCInfo(lcSupervision) << "the hot key was not registered:" << why;
}

void unregisterLineChangeHotKey(AppContext& context)
{
    if (!context.hotKey)
        return;
    HotKey& hotKey = *context.hotKey;
    const quint16 id = quint16(context.state.HotKeyId);
    QString why;
    if (hotKey.unregisterHotKey(id, &why) != HotKeyResult::Ok)
        qCInfo(lcSupervision) << "no hot key to release:" << why;
    // The offset goes back on, since the atom table knows the atom and not the identifier: 0x12
    // becomes 0xC012.
    hotKey.globalDeleteAtom(quint16(id + kFirstStringAtom));
}

} // namespace pxn
