#include "platform/QtText.h"

#include "util/CodePage.h"

#include <QByteArrayView>
#include <QStringDecoder>

QString WireTextToQString(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(view);
    QStringDecoder gbk("GBK");
    if (!gbk.isValid())
        return QString::fromUtf8(view); // no GBK codec: replacement characters, not nothing
    return gbk.decode(view);
}

std::optional<std::string> QStringToGbk(const QString& text) {
    return Utf8ToGbk(text.toStdString());
}
