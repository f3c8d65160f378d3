// A rasapi32.dll of the tests' own, for the Windows dialer's tests under Wine,
// whose own RAS dials nothing. Put beside a test program and loaded in place
// of the system's (WINEDLLOVERRIDES=rasapi32=n), it answers the calls the
// dialer makes as the system's RAS does: phonebooks by path (none: the
// all-users one) kept in memory, dwSize checked on every structure
// (ERROR_INVALID_SIZE), a stand-in for a stored password, asynchronous dials
// reported to a RasDialFunc1/2 from a thread of its own (once more after a
// hang-up in the middle of a dial), connection handles that come back once
// their connection is gone.
//
// Scripted through the environment, read at each call:
//   PXN_STANDIN_RAS_PLAY     what the next dial does: connect (the default),
//                            stall (stops before the link is up), fail-auth
//                            (the server refuses the login), drop (up, then
//                            the link drops 30 ms later)
//   PXN_STANDIN_RAS_VERSION  the system's RAS version, e.g. 0x400: structure
//                            sizes of later versions are refused
// PxnStandinLastDial() tells a test what the last dial was given.

// clang-format off
#include <windows.h>
#include <ras.h>
#include <raserror.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Exported RAS calls check the caller's structure sizes, take one lock and work on two in-memory
// maps, one of phonebooks and one of connections. RasDialW copies the entry into a new connection
// together with a timed list of dial steps, then wakes a worker thread. That worker alone carries
// out due steps through settle(), collects the notifications and calls the notifiers with the lock
// released. Status, enumeration, projection and statistics calls read whatever phase the worker or
// a hang-up last left. A hang-up marks the connection, and the worker erases it a little later,
// which frees its handle for reuse.
extern "C" DWORD WINAPI PxnStandinLastDial(LPRASDIALPARAMSW params);

namespace {

// ---- what the environment says

std::wstring environment(const wchar_t* name)
{
    // The call returns the length without the terminator when the value fits, or the size it needs
    // when it does not. A value of up to 63 characters is therefore taken, and a longer one counts
    // as unset rather than being cut short.
    wchar_t value[64];
    const DWORD n = GetEnvironmentVariableW(name, value, 64);
    return n == 0 || n >= 64 ? std::wstring() : std::wstring(value, n);
}

enum class Play
{
    Connect,
    Stall,
    FailAuth,
    Drop
};

Play nextPlay()
{
    const std::wstring play = environment(L"PXN_STANDIN_RAS_PLAY");
    if (play == L"stall")
        return Play::Stall;
    if (play == L"fail-auth")
        return Play::FailAuth;
    if (play == L"drop")
        return Play::Drop;
    // Unset and unrecognised values both end here, so a misspelt play connects.
    return Play::Connect;
}

DWORD rasVersion()
{
    const std::wstring version = environment(L"PXN_STANDIN_RAS_VERSION");
    // Base 0 lets the value be written as 0x400 or as 1024. Text that is no number gives 0, which
    // lies below every version in the size tables, so every size checked against them is refused.
    // With nothing set, 0xffff admits them all.
    return version.empty() ? 0xffff : DWORD(std::wcstoul(version.c_str(), nullptr, 0));
}

// ---- structure sizes: each version's, as the version that brought it

struct KnownSize
{
    DWORD version;
    std::size_t size;
};

// A size must match one listed exactly and belong to a version no later than the scripted one.
// With the version at 0x400, for example, the 0x401 size of a structure is refused although it is
// in the list.
bool knownSize(DWORD size, std::initializer_list<KnownSize> sizes)
{
    const DWORD version = rasVersion();
    for (const KnownSize& known : sizes) {
        if (known.size == size && known.version <= version)
            return true;
    }
    return false;
}

bool isEntrySize(DWORD size)
{
    // Each older size is the offset of the first field a later version added. An older structure
    // is thus a prefix of the newest one, which is what lets the calls below copy dwSize bytes to
    // or from a full local structure.
    return knownSize(size, {{0x400, offsetof(RASENTRYW, dwSubEntries)},
                            {0x401, offsetof(RASENTRYW, dwType)},
                            {0x500, offsetof(RASENTRYW, dwfOptions2)},
                            {0x501, sizeof(RASENTRYW)}});
}

bool isDialParamsSize(DWORD size)
{
    return knownSize(size, {{0x400, offsetof(RASDIALPARAMSW, dwSubEntry)},
                            {0x401, offsetof(RASDIALPARAMSW, dwIfIndex)},
                            {0x601, sizeof(RASDIALPARAMSW)}});
}

bool isConnSize(DWORD size)
{
    return knownSize(size, {{0x400, offsetof(RASCONNW, szPhonebook)},
                            {0x401, offsetof(RASCONNW, guidEntry)},
                            {0x500, offsetof(RASCONNW, dwFlags)},
                            {0x501, sizeof(RASCONNW)}});
}

bool isStatusSize(DWORD size)
{
    return knownSize(
        size, {{0x400, offsetof(RASCONNSTATUSW, szPhoneNumber)}, {0x401, sizeof(RASCONNSTATUSW)}});
}

bool isPppIpSize(DWORD size)
{
    return knownSize(size,
                     {{0x400, offsetof(RASPPPIPW, szServerIpAddress)}, {0x500, sizeof(RASPPPIPW)}});
}

bool isCredentialsSize(DWORD size)
{
    return knownSize(size, {{0x401, sizeof(RASCREDENTIALSW)}});
}

bool isStatisticsSize(DWORD size)
{
    return knownSize(size, {{0x500, sizeof(RAS_STATS)}});
}

// ---- phonebooks

// What RasGetCredentials gives for a stored password, and RasDial and
// RasSetCredentials take for it.
const std::wstring kPasswordHandle(16, L'*');
const wchar_t kAllUsersPhonebook[] =
    L"C:\\ProgramData\\Microsoft\\Network\\Connections\\Pbk\\rasphone.pbk";

// Makes map keys and comparisons ignore case, so "Office" and "OFFICE" name the same entry. Null
// becomes the empty string.
std::wstring folded(const wchar_t* text)
{
    std::wstring s = text ? text : L"";
    for (wchar_t& c : s)
        c = wchar_t(std::towupper(c));
    return s;
}

// Phonebooks by path; the all-users one, named or not, under "".
std::wstring phonebookKey(LPCWSTR path)
{
    if (!path || !*path)
        return std::wstring();
    // The key is the folded path text as given: two different spellings of one file, such as a
    // relative and an absolute path, would be two phonebooks.
    const std::wstring key = folded(path);
    return key == folded(kAllUsersPhonebook) ? std::wstring() : key;
}

struct Entry
{
    std::wstring name;
    // Held in the newest layout with the fields the caller's version lacked left at zero, so a
    // reader may copy out any accepted size.
    RASENTRYW properties{};
    DWORD stored = 0; // RASCM_* of the credentials kept
    std::wstring user, password, domain;
};

struct Phonebook
{
    std::map<std::wstring, Entry> entries; // by folded name
};

// Accepts a name of 1 to RAS_MaxEntryName characters that does not start with a dot and has no
// control character or character reserved in Windows file names.
bool validName(LPCWSTR name)
{
    if (!name || !*name || name[0] == L'.' || std::wcslen(name) > RAS_MaxEntryName)
        return false;
    for (const wchar_t* c = name; *c; ++c) {
        if (*c < 0x20 || std::wcschr(L"\\/:*?\"<>|", *c))
            return false;
    }
    return true;
}

// Cuts text that does not fit and terminates the field in either case: a field of 17 characters
// takes at most 16 and the zero. N comes from the array's type, so a plain pointer will not
// compile here.
template <std::size_t N> void copyField(WCHAR (&field)[N], const std::wstring& text)
{
    const std::size_t n = text.size() < N ? text.size() : N - 1;
    std::wmemcpy(field, text.data(), n);
    field[n] = 0;
}

// ---- connections

enum class Phase
{
    // Dialling leads to Failed or Up, and Up may lead to Dropped; settle() makes these moves.
    // RasHangUpW takes any of them to HangingUp, after which the connection is erased. Failed and
    // Dropped connections stay until they are hung up.
    Dialling,
    Failed,
    Up,
    Dropped,
    HangingUp
};

struct Step
{
    // A moment on the nowMs() clock, not a delay from the step before.
    double dueMs;
    RASCONNSTATE state;
    DWORD error;
};

struct Connection
{
    HRASCONN handle = nullptr;
    unsigned long long order = 0;
    std::wstring phonebook; // the path the dial named, empty for none
    std::wstring entryName;
    RASENTRYW properties{};
    DWORD notifierType = 0;
    // Set to null once nothing more may be reported; settle() then still moves the connection on
    // but queues no notification.
    void* notifier = nullptr;
    ULONG_PTR callbackId = 0;
    std::deque<Step> steps;
    Phase phase = Phase::Dialling;
    RASCONNSTATE state = RASCS_OpenPort;
    DWORD error = 0;
    // Negative means not set. All but dropMs are moments on the nowMs() clock; dropMs is a length
    // of time counted from upMs.
    double upMs = -1, trafficEndMs = -1, dropMs = -1, goneMs = -1;
    double lateMs = -1; // when a dial hung up while it ran reports once more
    std::wstring clientAddress;
};

// Holds copies of all a notifier call needs, because the connection may be hung up or erased by
// another thread while the worker calls out without the lock. For the same reason a notification
// already collected still arrives after a hang-up.
struct Delivery
{
    DWORD notifierType;
    void* notifier;
    ULONG_PTR callbackId;
    HRASCONN handle;
    RASCONNSTATE state;
    DWORD error;
};

// RasGetProjectionInfo's answer for a link not up yet, which the headers
// keep for systems before Vista only
constexpr DWORD kProjectionNotComplete = RASBASE + 130;

constexpr double kStepMs = 2;
constexpr double kDropAfterMs = 30;
constexpr double kLingerMs = 20; // a hung-up connection's handle stays valid this long

// Guards all the globals below. An SRW lock cannot be taken twice by one thread, so code holding
// it must not call an exported function that locks. The find helpers, freeHandle() and settle()
// take no lock themselves and expect it to be held.
SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_wake = CONDITION_VARIABLE_INIT;
bool g_workerStarted = false;
std::map<std::wstring, Phonebook> g_phonebooks;
// Keyed by the handle's numeric value. Map nodes do not move when others are added or erased, so a
// pointer from findConnection() holds until that connection is erased, which can happen as soon as
// the lock is released.
std::map<ULONG_PTR, Connection> g_connections;
unsigned long long g_dials = 0;
bool g_dialled = false;
RASDIALPARAMSW g_lastDial{};

struct Locked
{
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Milliseconds with a fraction, from a counter that does not jump when the system clock is set.
// Its zero point has no meaning, so only differences between two readings count.
double nowMs()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// A missing phonebook, a missing entry and a null name all give null. The pointer is good only
// while the lock is held, since RasDeleteEntryW may erase the entry.
Entry* findEntry(LPCWSTR phonebook, LPCWSTR name)
{
    const auto book = g_phonebooks.find(phonebookKey(phonebook));
    if (book == g_phonebooks.end() || !name)
        return nullptr;
    const auto it = book->second.entries.find(folded(name));
    return it == book->second.entries.end() ? nullptr : &it->second;
}

Connection* findConnection(HRASCONN handle)
{
    const auto it = g_connections.find(ULONG_PTR(handle));
    return it == g_connections.end() ? nullptr : &it->second;
}

// The lowest handle no connection holds: handles come back once their connection is gone.
HRASCONN freeHandle()
{
    // Slots start at 1, so no handle is null, which callers use for "no connection". With 0x10 and
    // 0x30 held, the next dial gets 0x20.
    for (ULONG_PTR slot = 1;; ++slot) {
        if (!g_connections.count(slot * 0x10))
            return reinterpret_cast<HRASCONN>(slot * 0x10);
    }
}

// Moves every connection on to nowMs; returns the notifications due and sets
// *nextMs to the next moment something happens (negative: nothing planned).
std::vector<Delivery> settle(double now, double* nextMs)
{
    std::vector<Delivery> deliveries;
    *nextMs = -1;
    // Keeps the earliest moment offered and ignores negative ones, so unset times can be passed in
    // unchecked.
    const auto consider = [nextMs](double due) {
        if (due >= 0 && (*nextMs < 0 || due < *nextMs))
            *nextMs = due;
    };
    // The loop header has no increment because the erase below already yields the next element.
    for (auto it = g_connections.begin(); it != g_connections.end();) {
        Connection& c = it->second;
        // Runs every step that is due, not just one, so a worker that wakes late still reports
        // each state in order. A step with an error ends the loop by leaving the Dialling phase.
        while (c.phase == Phase::Dialling && !c.steps.empty() && c.steps.front().dueMs <= now) {
            const Step step = c.steps.front();
            c.steps.pop_front();
            c.state = step.state;
            c.error = step.error;
            if (c.notifier)
                deliveries.push_back(
                    {c.notifierType, c.notifier, c.callbackId, c.handle, step.state, step.error});
            if (step.error != 0) {
                c.phase = Phase::Failed;
            } else if (step.state == RASCS_Connected) {
                c.phase = Phase::Up;
                // Takes the planned moment rather than now, so a late wake-up does not shift the
                // drop or the traffic figures that are counted from it.
                c.upMs = step.dueMs;
            }
        }
        // Comes after the steps so that a link whose connect and drop are both overdue goes
        // through both in one pass. No notification is queued for the drop: the caller learns of
        // it by asking for the status.
        if (c.phase == Phase::Up && c.dropMs >= 0 && c.upMs >= 0 && c.upMs + c.dropMs <= now) {
            c.phase = Phase::Dropped;
            c.state = RASCS_Disconnected;
            c.error = ERROR_PORT_DISCONNECTED;
            c.trafficEndMs = c.upMs + c.dropMs;
        }
        // Has to stand before the erase below. The late report is due 1 ms after the hang-up and
        // the erase 20 ms after it, and if the worker wakes past both, this order still gets the
        // report out.
        if (c.phase == Phase::HangingUp && c.lateMs >= 0 && c.lateMs <= now) {
            if (c.notifier)
                deliveries.push_back({c.notifierType, c.notifier, c.callbackId, c.handle,
                                      RASCS_Disconnected, ERROR_USER_DISCONNECTION});
            c.notifier = nullptr;
            c.lateMs = -1;
        }
        if (c.phase == Phase::HangingUp && c.goneMs <= now) {
            it = g_connections.erase(it);
            // The reference c is dangling after the erase, so the rest of the body must be
            // skipped.
            continue;
        }
        // A stalled dial has run out of steps and plans nothing, so it stays in Dialling until it
        // is hung up.
        if (c.phase == Phase::Dialling && !c.steps.empty())
            consider(c.steps.front().dueMs);
        if (c.phase == Phase::Up && c.dropMs >= 0)
            consider(c.upMs + c.dropMs);
        if (c.phase == Phase::HangingUp) {
            consider(c.lateMs);
            consider(c.goneMs);
        }
        ++it;
    }
    return deliveries;
}

// RAS's own thread: it moves the dials on and calls their notifiers, never
// while it holds the lock, so a notifier may call back in.
DWORD WINAPI worker(void*)
{
    AcquireSRWLockExclusive(&g_lock);
    for (;;) {
        double next = -1;
        // settle() has already recorded the new states, so a notifier that asks for the status
        // sees at least the step it is told of.
        const std::vector<Delivery> deliveries = settle(nowMs(), &next);
        if (!deliveries.empty()) {
            ReleaseSRWLockExclusive(&g_lock);
            for (const Delivery& d : deliveries) {
                DWORD more = 1;
                // The notifier type picks the signature. A type 2 notifier gets the callback id
                // and can return 0 to ask for no more calls; a type 1 notifier returns nothing, so
                // more keeps its 1.
                if (d.notifierType == 2)
                    more = reinterpret_cast<RASDIALFUNC2>(d.notifier)(
                        d.callbackId, 0, d.handle, WM_RASDIALEVENT, d.state, d.error, 0);
                else
                    reinterpret_cast<RASDIALFUNC1>(d.notifier)(d.handle, WM_RASDIALEVENT, d.state,
                                                               d.error, 0);
                if (more == 0) {
                    Locked lock;
                    // The connection is looked up afresh because it may have been erased while the
                    // lock was released.
                    if (Connection* c = findConnection(d.handle))
                        c->notifier = nullptr;
                }
            }
            AcquireSRWLockExclusive(&g_lock);
            // Goes round again rather than sleeping: the notifiers took time and may have dialled
            // or hung up, so the next due moment has to be worked out anew.
            continue;
        }
        const double wait = next < 0 ? -1 : next - nowMs();
        // A moment that has passed since settle() ran is handled at once; converting a negative
        // wait to DWORD would not give a usable timeout.
        if (next >= 0 && wait <= 0)
            continue;
        // The wait releases the lock and takes it again before returning. Adding 1 rounds the
        // fraction up, so 1.4 ms becomes 2 and the worker does not wake just short of the moment.
        // An early or spurious wake-up does no harm, as the loop settles again.
        SleepConditionVariableSRW(&g_wake, &g_lock, next < 0 ? INFINITE : DWORD(wait) + 1, 0);
    }
}

void planDial(Connection& c, Play play, double now)
{
    static const RASCONNSTATE kStates[] = {
        RASCS_OpenPort,        RASCS_PortOpened,          RASCS_ConnectDevice,
        RASCS_DeviceConnected, RASCS_AllDevicesConnected, RASCS_Authenticate,
        RASCS_AuthNotify,      RASCS_Authenticated,       RASCS_Projected};
    std::size_t count = std::size(kStates);
    if (play == Play::Stall)
        count = 3; // up to ConnectDevice
    if (play == Play::FailAuth)
        count = 6; // up to Authenticate
    // The first step is due at once and the others follow 2 ms apart. For a dial planned at 1000,
    // the nine states fall on 1000 to 1016 and Connected on 1018, and with the drop play the link
    // falls at 1048. A refused login has its six states on 1000 to 1010 and the error on 1012.
    double due = now;
    for (std::size_t i = 0; i < count; ++i, due += kStepMs)
        c.steps.push_back({due, kStates[i], 0});
    if (play == Play::FailAuth)
        c.steps.push_back({due, RASCS_Authenticate, ERROR_AUTHENTICATION_FAILURE});
    else if (play != Play::Stall)
        c.steps.push_back({due, RASCS_Connected, 0});
    if (play == Play::Drop)
        c.dropMs = kDropAfterMs;
}

struct ErrorString
{
    DWORD code;
    const wchar_t* text;
};
const ErrorString kErrorStrings[] = {
    {ERROR_INVALID_PORT_HANDLE, L"The connection handle given is not valid."},
    {ERROR_BUFFER_TOO_SMALL, L"The buffer given is too small."},
    {ERROR_PORT_DISCONNECTED, L"The port was disconnected; the connection to the remote computer "
                              L"is closed."},
    {ERROR_CANNOT_OPEN_PHONEBOOK, L"The phonebook file could not be opened."},
    {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, L"The phonebook has no entry of this name."},
    {ERROR_CANNOT_WRITE_PHONEBOOK, L"The phonebook file could not be written."},
    {ERROR_INVALID_SIZE, L"A structure size given is not one this system knows."},
    {ERROR_NO_CONNECTION, L"The connection was lost."},
    {ERROR_AUTHENTICATION_FAILURE, L"Access refused by the remote access server: the user name or "
                                   L"password is not valid."},
    {kProjectionNotComplete, L"The network protocols of the connection are not set up yet."},
    {ERROR_DIAL_ALREADY_IN_PROGRESS, L"This connection is already being dialled."},
};

} // namespace

extern "C" {

DWORD WINAPI RasGetErrorStringW(UINT code, LPWSTR buffer, DWORD size)
{
    if (!buffer || code < RASBASE || code > RASBASEEND)
        return ERROR_INVALID_PARAMETER;
    // The general text for a code in the RAS range that the table below does not list.
    std::wstring text = L"Remote access error " + std::to_wstring(code) + L".";
    for (const ErrorString& e : kErrorStrings) {
        if (e.code == code)
            text = e.text;
    }
    // The size is in characters and the terminator needs room too. The general text for a
    // three-digit code has 24 characters, so a size of 24 is refused and 25 is enough.
    if (size <= text.size())
        return ERROR_INSUFFICIENT_BUFFER;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return ERROR_SUCCESS;
}

DWORD WINAPI RasValidateEntryNameW(LPCWSTR phonebook, LPCWSTR name)
{
    if (!validName(name))
        return ERROR_INVALID_NAME;
    Locked lock;
    // ERROR_ALREADY_EXISTS means the name is well formed but taken. A phonebook not known yet has
    // no entries, so any valid name is free in it.
    return findEntry(phonebook, name) ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
}

DWORD WINAPI RasSetEntryPropertiesW(LPCWSTR phonebook, LPCWSTR name, LPRASENTRYW entry,
                                    DWORD entrySize, LPBYTE, DWORD)
{
    if (!entry)
        return ERROR_INVALID_PARAMETER;
    // Both sizes count: dwSize must be a known one, and the buffer size the caller states must
    // cover it before that many bytes are read.
    if (!isEntrySize(entry->dwSize) || entrySize < entry->dwSize)
        return ERROR_INVALID_SIZE;
    if (!validName(name))
        return ERROR_INVALID_NAME;
    RASENTRYW properties{};
    std::memcpy(&properties, entry, entry->dwSize);
    properties.dwSize = sizeof properties;
    if (properties.dwType < RASET_Phone || properties.dwType > RASET_Broadband ||
        properties.dwEncryptionType > ET_Optional || properties.dwVpnStrategy > 14)
        return ERROR_INVALID_PARAMETER;
    if (properties.dwType == RASET_Vpn && properties.szLocalPhoneNumber[0] == 0)
        return ERROR_INVALID_PARAMETER; // a VPN entry needs its server
    Locked lock;
    // Creates the phonebook and the entry when they are missing. All checks come before this line,
    // so a refused call leaves no blank entry behind.
    Entry& e = g_phonebooks[phonebookKey(phonebook)].entries[folded(name)];
    e.name = name; // the credentials of an entry written again stay
    e.properties = properties;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasGetEntryPropertiesW(LPCWSTR phonebook, LPCWSTR name, LPRASENTRYW entry,
                                    LPDWORD entrySize, LPBYTE, LPDWORD deviceInfoSize)
{
    if (!entrySize)
        return ERROR_INVALID_PARAMETER;
    // No device information is kept, so its size is reported as zero, even when the call then
    // fails for another reason.
    if (deviceInfoSize)
        *deviceInfoSize = 0;
    // A null entry is a question for the size; the answer is the full structure, whatever version
    // is scripted.
    if (!entry) {
        *entrySize = sizeof(RASENTRYW);
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (!isEntrySize(entry->dwSize))
        return ERROR_INVALID_SIZE;
    if (*entrySize < entry->dwSize) {
        *entrySize = entry->dwSize;
        return ERROR_BUFFER_TOO_SMALL;
    }
    Locked lock;
    const Entry* e = findEntry(phonebook, name);
    if (!e)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Must be saved first: the copy overwrites dwSize with the full size the entry is stored with,
    // and the caller's own has to be put back.
    const DWORD size = entry->dwSize;
    std::memcpy(entry, &e->properties, size);
    entry->dwSize = size;
    *entrySize = size;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasDeleteEntryW(LPCWSTR phonebook, LPCWSTR name)
{
    Locked lock;
    const auto book = g_phonebooks.find(phonebookKey(phonebook));
    // The credentials go with the entry. A connection already dialled from it keeps running, since
    // it holds its own copies of the name and properties.
    if (!name || book == g_phonebooks.end() || book->second.entries.erase(folded(name)) == 0)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasSetCredentialsW(LPCWSTR phonebook, LPCWSTR name, LPRASCREDENTIALSW credentials,
                                BOOL clear)
{
    if (!credentials)
        return ERROR_INVALID_PARAMETER;
    if (!isCredentialsSize(credentials->dwSize))
        return ERROR_INVALID_SIZE;
    Locked lock;
    Entry* e = findEntry(phonebook, name);
    if (!e)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    // Fields outside the mask are left as they are, so a user name can be changed without touching
    // the password.
    const DWORD mask = credentials->dwMask;
    if (mask & RASCM_UserName)
        e->user = clear ? std::wstring() : std::wstring(credentials->szUserName);
    if (mask & RASCM_Domain)
        e->domain = clear ? std::wstring() : std::wstring(credentials->szDomain);
    // the handle RasGetCredentials gave keeps the password it stands for
    if ((mask & RASCM_Password) &&
        !(!clear && (e->stored & RASCM_Password) && credentials->szPassword == kPasswordHandle))
        e->password = clear ? std::wstring() : std::wstring(credentials->szPassword);
    const DWORD kept = mask & (RASCM_UserName | RASCM_Password | RASCM_Domain);
    // Clearing removes just the named bits: with name and password stored, clearing the password
    // leaves the name bit. Setting adds to what was there. Other mask bits were filtered out above
    // and are not recorded.
    e->stored = clear ? e->stored & ~kept : e->stored | kept;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasGetCredentialsW(LPCWSTR phonebook, LPCWSTR name, LPRASCREDENTIALSW credentials)
{
    if (!credentials)
        return ERROR_INVALID_PARAMETER;
    if (!isCredentialsSize(credentials->dwSize))
        return ERROR_INVALID_SIZE;
    Locked lock;
    const Entry* e = findEntry(phonebook, name);
    if (!e)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const DWORD asked = credentials->dwMask;
    // The mask goes back holding what was both asked for and stored. A caller who asks for name
    // and password where only the name is kept gets the name bit alone and an empty password
    // field.
    credentials->dwMask = asked & e->stored;
    copyField(credentials->szUserName, credentials->dwMask & RASCM_UserName ? e->user : L"");
    copyField(credentials->szDomain, credentials->dwMask & RASCM_Domain ? e->domain : L"");
    // never the password itself
    copyField(credentials->szPassword,
              credentials->dwMask & RASCM_Password ? kPasswordHandle : std::wstring());
    return ERROR_SUCCESS;
}

DWORD WINAPI RasDialW(LPRASDIALEXTENSIONS extensions, LPCWSTR phonebook, LPRASDIALPARAMSW params,
                      DWORD notifierType, LPVOID notifier, LPHRASCONN connection)
{
    if (!params || !connection)
        return ERROR_INVALID_PARAMETER;
    if (!isDialParamsSize(params->dwSize))
        return ERROR_INVALID_SIZE;
    if (extensions && extensions->dwSize != sizeof(RASDIALEXTENSIONS))
        return ERROR_INVALID_SIZE;
    if (*connection)
        return ERROR_INVALID_HANDLE; // only a paused dial is resumed so, and none pauses here
    // a dial without a notifier would block; nothing here dials so
    if (!notifier || (notifierType != 1 && notifierType != 2))
        return ERROR_INVALID_PARAMETER;
    RASDIALPARAMSW p{};
    // Works on a local copy, so the stored password can be filled in below without reaching the
    // caller's structure.
    std::memcpy(&p, params, params->dwSize);
    const Play play = nextPlay();

    Locked lock;
    Entry* e = findEntry(phonebook, p.szEntryName);
    if (!e)
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const std::wstring book = phonebookKey(phonebook);
    for (const auto& [h, c] : g_connections) {
        // Only a dial under way or a live link blocks another dial of the same entry. A failed,
        // dropped or hanging-up connection does not, so a caller may redial before the old handle
        // is gone.
        const bool busy = c.phase == Phase::Dialling || c.phase == Phase::Up;
        if (busy && phonebookKey(c.phonebook.c_str()) == book &&
            folded(c.entryName.c_str()) == folded(p.szEntryName))
            return ERROR_DIAL_ALREADY_IN_PROGRESS;
    }
    // The stored password replaces the handle only if one is kept for the entry; otherwise the
    // sixteen asterisks are dialled as typed.
    if ((e->stored & RASCM_Password) && p.szPassword == kPasswordHandle)
        copyField(p.szPassword, e->password);
    // Recorded after the entry and busy checks, so a dial refused by them leaves the previous
    // record in place.
    g_lastDial = p;
    g_lastDial.dwSize = sizeof g_lastDial;
    g_dialled = true;

    Connection c;
    c.handle = freeHandle();
    c.order = ++g_dials;
    c.phonebook = phonebook ? phonebook : L"";
    c.entryName = e->name;
    c.properties = e->properties;
    c.notifierType = notifierType;
    c.notifier = notifier;
    // The oldest structure size ends before this field; its callers get the id 0.
    if (params->dwSize > offsetof(RASDIALPARAMSW, dwCallbackId))
        c.callbackId = p.dwCallbackId;
    // The last part runs from 2 to 251 and then starts over: dial 1 gets 2, dial 250 gets 251 and
    // dial 251 gets 2 again. It does not reach 1, which the server's side uses.
    c.clientAddress = L"10.8.0." + std::to_wstring(2 + (c.order - 1) % 250);
    planDial(c, play, nowMs());
    *connection = c.handle;
    // The lock is still held, so the caller's handle has been written before the worker can see
    // this connection and report its first step.
    g_connections.emplace(ULONG_PTR(c.handle), std::move(c));
    SecureZeroMemory(&p, sizeof p);

    // Checked under the lock, so two dials at once cannot start two workers. The worker's loop has
    // no exit and serves all later dials; if the thread cannot be created, the flag stays false
    // and the next dial tries again.
    if (!g_workerStarted) {
        if (HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr)) {
            CloseHandle(thread);
            g_workerStarted = true;
        }
    }
    // The worker may be asleep with no timeout, or until a later moment than this dial's first
    // step.
    WakeAllConditionVariable(&g_wake);
    return ERROR_SUCCESS;
}

DWORD WINAPI RasHangUpW(HRASCONN handle)
{
    Locked lock;
    Connection* c = findConnection(handle);
    if (!c)
        return ERROR_INVALID_HANDLE;
    // Hanging up again while the handle lingers succeeds but changes nothing, so it does not
    // extend the 20 ms or bring a second late report.
    if (c->phase != Phase::HangingUp) {
        // Freezes the traffic figures at the hang-up. A dropped link already had its end set by
        // settle().
        if (c->phase == Phase::Up)
            c->trafficEndMs = nowMs();
        // a dial hung up while it runs is reported once more from RAS's
        // thread, after RasHangUp has returned, as a thread already on its
        // way may; the caller has to let it pass
        if (c->phase == Phase::Dialling)
            c->lateMs = nowMs() + 1;
        else
            c->notifier = nullptr;
        c->phase = Phase::HangingUp;
        c->state = RASCS_Disconnected;
        c->error = 0;
        c->steps.clear();
        c->goneMs = nowMs() + kLingerMs;
        WakeAllConditionVariable(&g_wake);
    }
    return ERROR_SUCCESS;
}

DWORD WINAPI RasGetConnectStatusW(HRASCONN handle, LPRASCONNSTATUSW status)
{
    if (!status)
        return ERROR_INVALID_PARAMETER;
    if (!isStatusSize(status->dwSize))
        return ERROR_INVALID_SIZE;
    Locked lock;
    const Connection* c = findConnection(handle);
    if (!c)
        return ERROR_INVALID_HANDLE;
    // Built in the newest layout and then copied up to the size the caller stated, so nothing is
    // written past an older structure.
    RASCONNSTATUSW s{};
    s.dwSize = status->dwSize;
    s.rasconnstate = c->state;
    s.dwError = c->error;
    copyField(s.szDeviceType, c->properties.szDeviceType);
    copyField(s.szDeviceName, c->properties.szDeviceName);
    copyField(s.szPhoneNumber, c->properties.szLocalPhoneNumber);
    std::memcpy(status, &s, status->dwSize);
    return ERROR_SUCCESS;
}

DWORD WINAPI RasEnumConnectionsW(LPRASCONNW connections, LPDWORD bytes, LPDWORD count)
{
    if (!bytes || !count)
        return ERROR_INVALID_PARAMETER;
    const DWORD size = connections ? connections->dwSize : DWORD(sizeof(RASCONNW));
    if (!isConnSize(size))
        return ERROR_INVALID_SIZE;
    Locked lock;
    std::vector<const Connection*> listed; // the ones dialling or up, oldest first
    for (const auto& [h, c] : g_connections) {
        // A failed dial stays listed until it is hung up. Dropped and hanging-up connections are
        // left out, although their handles still answer a status query.
        if (c.phase == Phase::Dialling || c.phase == Phase::Up || c.phase == Phase::Failed)
            listed.push_back(&c);
    }
    std::sort(listed.begin(), listed.end(),
              [](const Connection* a, const Connection* b) { return a->order < b->order; });
    const DWORD needed = DWORD(listed.size()) * size;
    *count = DWORD(listed.size());
    // The count and the bytes needed are set before anything is copied. With two connections and
    // room for one, the caller gets a count of 2, twice the structure size and no records.
    if (!connections || *bytes < needed) {
        *bytes = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* out = reinterpret_cast<BYTE*>(connections);
    for (const Connection* c : listed) {
        RASCONNW r{};
        r.dwSize = size;
        r.hrasconn = c->handle;
        copyField(r.szEntryName, c->entryName);
        copyField(r.szDeviceType, c->properties.szDeviceType);
        copyField(r.szDeviceName, c->properties.szDeviceName);
        const bool allUsers = phonebookKey(c->phonebook.c_str()).empty();
        copyField(r.szPhonebook, allUsers ? std::wstring(kAllUsersPhonebook) : c->phonebook);
        r.dwFlags = allUsers ? RASCF_AllUsers : 0;
        std::memcpy(out, &r, size);
        // Steps by the caller's structure size, since its array is laid out by that and not by the
        // full RASCONNW.
        out += size;
    }
    *bytes = needed;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasGetProjectionInfoW(HRASCONN handle, RASPROJECTION projection, LPVOID buffer,
                                   LPDWORD bytes)
{
    if (!bytes)
        return ERROR_INVALID_PARAMETER;
    Locked lock;
    const Connection* c = findConnection(handle);
    if (!c)
        return ERROR_INVALID_HANDLE;
    if (projection != RASP_PppIp)
        return ERROR_PROTOCOL_NOT_CONFIGURED;
    auto* ip = static_cast<RASPPPIPW*>(buffer);
    if (!ip) {
        *bytes = sizeof(RASPPPIPW);
        return ERROR_BUFFER_TOO_SMALL;
    }
    if (!isPppIpSize(ip->dwSize))
        return ERROR_INVALID_SIZE;
    if (*bytes < ip->dwSize) {
        *bytes = ip->dwSize;
        return ERROR_BUFFER_TOO_SMALL;
    }
    // Covers a link that has dropped, failed or been hung up as well as one still dialling.
    if (c->phase != Phase::Up)
        return kProjectionNotComplete;
    RASPPPIPW p{};
    p.dwSize = ip->dwSize;
    copyField(p.szIpAddress, c->clientAddress);
    copyField(p.szServerIpAddress, L"10.8.0.1");
    std::memcpy(ip, &p, ip->dwSize);
    *bytes = ip->dwSize;
    return ERROR_SUCCESS;
}

DWORD WINAPI RasGetConnectionStatistics(HRASCONN handle, RAS_STATS* statistics)
{
    if (!statistics)
        return ERROR_INVALID_PARAMETER;
    if (!isStatisticsSize(statistics->dwSize))
        return ERROR_INVALID_SIZE;
    Locked lock;
    const double now = nowMs();
    const Connection* c = findConnection(handle);
    if (!c)
        return ERROR_INVALID_HANDLE;
    RAS_STATS s{};
    s.dwSize = sizeof s;
    // A connection that was never up reports zeros in every field but the size.
    if (c->upMs >= 0) {
        const double end = c->trafficEndMs >= 0 ? c->trafficEndMs : now;
        const double ms = end > c->upMs ? end - c->upMs : 0;
        s.dwConnectDuration = DWORD(ms);
        // A link that dropped after 30 ms shows 330 bytes sent and 590 received, thus 3 and 5
        // frames, and keeps those figures for as long as its handle is valid.
        s.dwBytesXmited = 300 + DWORD(ms); // a kilobyte a second each way, and a little more in
        s.dwBytesRcved = 500 + DWORD(ms * 3);
        s.dwFramesXmited = s.dwBytesXmited / 100;
        s.dwFramesRcved = s.dwBytesRcved / 100;
        s.dwBps = 1000000;
    }
    *statistics = s;
    return ERROR_SUCCESS;
}

// What the last dial was given, with a stored password in place of its handle.
DWORD WINAPI PxnStandinLastDial(LPRASDIALPARAMSW params)
{
    if (!params)
        return ERROR_INVALID_PARAMETER;
    // Takes the full structure only and does not consult the scripted version, so a test can read
    // the record while an older system is being played.
    if (params->dwSize != sizeof(RASDIALPARAMSW))
        return ERROR_INVALID_SIZE;
    Locked lock;
    // Tells "nothing dialled yet" apart from a dial with empty fields.
    if (!g_dialled)
        return ERROR_NO_DATA;
    *params = g_lastDial;
    return ERROR_SUCCESS;
}

} // extern "C"
