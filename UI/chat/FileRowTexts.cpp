/*
 * Maps the reason of a failed download to two Chinese texts, a short state and a longer detail.
 * The two disk cases also put the target folder into the detail. Reasons that need no message
 * yield an empty pair.
 */
#include "FileRowTexts.h"

CFileFailureTexts downloadFailureTexts(const CTransferFailure& failure) {
    const QString folder = toQString(failure.folder);
    switch (failure.reason) {
        case CTransferFailure::Gone:
            // The one detail that offers no new download, as the file is gone from the server.
            return {QStringLiteral("下载失败：文件已不存在"),
                    QStringLiteral("服务器上已没有这个文件，它可能已被删除或已过期。")};
        case CTransferFailure::NotAllowed:
            return {QStringLiteral("下载失败：无权下载"),
                    QStringLiteral("服务器不允许您下载这个文件。点击可重新下载。")};
        case CTransferFailure::NoRoom:
            return {QStringLiteral("下载失败：磁盘已满"),
                    QStringLiteral("磁盘空间不足，文件未能保存到 %1。请清理磁盘空间后点击重新下载。")
                        .arg(folder)};
        case CTransferFailure::NotWritable:
            return {QStringLiteral("下载失败：无法保存"),
                    QStringLiteral("文件未能写入 %1。点击可重新下载。").arg(folder)};
        case CTransferFailure::ServerFailing:
            return {QStringLiteral("下载失败：服务器异常"),
                    QStringLiteral("文件服务器暂时无法提供这个文件，请稍后点击重新下载。")};
        case CTransferFailure::Refused:
            return {QStringLiteral("下载失败"),
                    QStringLiteral("服务器未能提供这个文件。点击可重新下载。")};
        // Both break out to the empty pair below.
        case CTransferFailure::None:
        case CTransferFailure::Stopped:
            break;
    }
    return {};
}
