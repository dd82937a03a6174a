#include "ui/common/left_to_right.h"

#include "i18n/i18n.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>

namespace orvella {

namespace {

constexpr QChar leftToRightMark(0x200E);
constexpr QChar leftToRightIsolate(0x2066);
constexpr QChar popDirectionalIsolate(0x2069);

// Left (the leading edge, which Qt turns by the text's direction) becomes the absolute left.
Qt::Alignment pinnedLeft(Qt::Alignment alignment) {
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal == Qt::AlignLeft || horizontal == 0)
        return alignment | Qt::AlignLeft | Qt::AlignAbsolute;
    return alignment;
}

// A leading mark makes a right-to-left text a left-to-right paragraph.
QString leftToRight(const QString& text) {
    return text.isRightToLeft() ? leftToRightMark + text : text;
}

} // namespace

bool LeftToRightAlignment::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        if (auto* label = qobject_cast<QLabel*>(watched))
            label->setAlignment(pinnedLeft(label->alignment()));
        else if (auto* field = qobject_cast<QLineEdit*>(watched))
            field->setAlignment(pinnedLeft(field->alignment()));
    }
    return QObject::eventFilter(watched, event);
}

QString withCount(const QString& label, int count) {
    // The mark after the label keeps the digits out of a right-to-left run before them.
    const QString separator =
        label.isRightToLeft() ? QString(leftToRightMark) + QStringLiteral("  ") : QStringLiteral("  ");
    return leftToRight(label) + separator + QString::number(count);
}

QString countedText(const char* key, qsizetype count) {
    const QString number = QString::number(count);
    const QString plain = t(key, {{QStringLiteral("n"), number}});
    if (!plain.isRightToLeft())
        return plain;
    // Isolated, the number no longer joins the right-to-left run of the words before it.
    return leftToRightMark +
           t(key, {{QStringLiteral("n"), leftToRightIsolate + number + popDirectionalIsolate}});
}

} // namespace orvella
