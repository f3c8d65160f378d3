/*
 * Hands nft scripts to libnftables, with a fresh context for each call, and tests for support by
 * sending a small probe script down that same path.
 */
#include "dial-service/Nftables.h"

#include "platform/FailReason.h"

#ifdef PXN_HAVE_LIBNFTABLES
#include <nftables/libnftables.h>
#endif

namespace pxn {

bool Nftables::run(const QByteArray& commands, QString* why)
{
#ifdef PXN_HAVE_LIBNFTABLES
    nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
    if (!context)
        return fail(why, QStringLiteral("libnftables could not start"));
    // Buffered, so that what nft prints stays in the context and does not reach this process's
    // stdout and stderr.
    nft_ctx_buffer_output(context);
    nft_ctx_buffer_error(context);
    const bool done = nft_run_cmd_from_buffer(context, commands.constData()) == 0;
    if (!done) {
        // The error text belongs to the context, so it is copied before the context is freed
        // below.
        const QString error = QString::fromLocal8Bit(nft_ctx_get_error_buffer(context)).trimmed();
        fail(why, QStringLiteral("nftables refused the rules: %1")
                      .arg(error.isEmpty() ? QStringLiteral("no reason given") : error));
    }
    nft_ctx_free(context);
    return done;
#else
    Q_UNUSED(commands);
    return fail(why, QStringLiteral("this dial service was built without libnftables"));
#endif
}

bool Nftables::available(QString* why)
{
    // a table made and removed in one transaction: the kernel checks it, nothing stays
    QString reason;
    if (run("add table inet pxn_probe\ndelete table inet pxn_probe\n", &reason))
        return true;
    // The messages run makes about the library itself name libnftables and need no more; another
    // reason means the probe was refused, so it gets the kernel prefix.
    return fail(why,
                reason.contains(QLatin1String("libnftables"))
                    ? reason
                    : QStringLiteral("the kernel has no nftables (nf_tables): %1").arg(reason));
}

} // namespace pxn
