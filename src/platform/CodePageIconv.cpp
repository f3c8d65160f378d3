#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace pxn {

namespace {

class IconvHandle
{
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        if (valid())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Opening a converter costs far more than a short conversion, and the client
// converts every answer it reads; each thread keeps the pair it used last.
// A converter carries shift state, so it is never shared between threads.
struct ThreadConverters
{
    QByteArray name;
    std::unique_ptr<IconvHandle> toCodePage;
    std::unique_ptr<IconvHandle> fromCodePage;
};

iconv_t converterFor(const QByteArray& name, bool toCodePage)
{
    thread_local ThreadConverters cached;
    if (cached.name != name || !cached.toCodePage) {
        cached.toCodePage = std::make_unique<IconvHandle>(name.constData(), "UTF-8");
        cached.fromCodePage = std::make_unique<IconvHandle>("UTF-8", name.constData());
        cached.name = name;
    }
    const IconvHandle& handle = toCodePage ? *cached.toCodePage : *cached.fromCodePage;
    if (!handle.valid())
        return reinterpret_cast<iconv_t>(-1);
    // back to the initial shift state, whatever the last conversion left
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    return handle.get();
}

// Length of the UTF-8 sequence that starts with lead; the input always comes
// from QString::toUtf8, so it is well formed.
qsizetype utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

enum class OnBadInput
{
    QuestionMarkPerCharacter,
    ReplacementPerByte
};

// Runs the whole input through cd. Every iconv step either consumes input or
// grows the output, so the loop always ends.
QByteArray convert(iconv_t cd, const QByteArray& input, OnBadInput onBad)
{
    static constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

    QByteArray out;
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    qsizetype used = 0;

    auto appendRaw = [&](const char* bytes, qsizetype count) {
        out.resize(used);
        out.append(bytes, count);
        used = out.size();
        out.resize(used + inLeft * 2 + 16);
    };
    auto skipBad = [&]() {
        if (onBad == OnBadInput::QuestionMarkPerCharacter) {
            const qsizetype len =
                qMin<qsizetype>(utf8SequenceLength(static_cast<unsigned char>(*in)),
                                static_cast<qsizetype>(inLeft));
            in += len;
            inLeft -= static_cast<size_t>(len);
            appendRaw("?", 1);
        } else {
            ++in;
            --inLeft;
            appendRaw(kReplacementUtf8, 3);
        }
    };

    while (true) {
        char* outPtr = out.data() + used;
        size_t outLeft = static_cast<size_t>(out.size() - used);
        // A null input after the data flushes the shift state of stateful code pages.
        const bool flushing = inLeft == 0;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                   : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = outPtr - out.data();
        if (rc != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
        } else if (!flushing && (errno == EILSEQ || errno == EINVAL)) {
            // EINVAL: a sequence cut off at the end; its bytes are as bad as any.
            skipBad();
        } else {
            break;
        }
    }
    out.resize(used);
    return out;
}

} // namespace

CodePage::CodePage(QByteArray name) : m_name(std::move(name))
{
    const IconvHandle toCodePage(m_name.constData(), "UTF-8");
    const IconvHandle fromCodePage("UTF-8", m_name.constData());
    if (m_name.isEmpty() || !toCodePage.valid() || !fromCodePage.valid())
        throw std::invalid_argument("unknown code page: " + m_name.toStdString());
}

QByteArray CodePage::encode(const QString& text) const
{
    const iconv_t cd = converterFor(m_name, true);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    return convert(cd, text.toUtf8(), OnBadInput::QuestionMarkPerCharacter);
}

QString CodePage::decode(const QByteArray& bytes) const
{
    const iconv_t cd = converterFor(m_name, false);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    return QString::fromUtf8(convert(cd, bytes, OnBadInput::ReplacementPerByte));
}

} // namespace pxn
