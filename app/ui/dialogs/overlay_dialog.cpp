/*
 * Shows a modal card over a dimmed window, as a child widget and not as a window of its own. The
 * constructor lays out title, body, error line and buttons; callers fill them in and then call
 * open(), which records the old focus, places the card and moves the focus into it. Event filters
 * on the host and on the card keep the overlay's size and the card's place up to date. Cancelling
 * and finishing both run through close(), which acts once and schedules the deletion, so callers
 * need not delete the dialog. A static list of shown dialogs answers isOpenOver().
 */
#include "ui/dialogs/overlay_dialog.h"

#include "ui/controls/progress_circle.h"
#include "ui/dialogs/app_notice_layer.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orvella {

namespace {

constexpr int cardPadding = 24;
// Least distance kept between card and window edge: an 800 by 600 window leaves the card at most
// 720 by 552.
constexpr QMargins insetPadding(40, 24, 40, 24);

// Prefers the notice layer, given directly or found for `context`; the plain window is the last
// resort and needs a `context` that is not null.
QWidget* overlayHostFor(QWidget* context) {
    if (auto* layer = qobject_cast<AppNoticeLayer*>(context))
        return layer;
    if (auto* layer = AppNoticeLayer::of(context))
        return layer;
    return context->window();
}

// The dialogs on screen: asked on every key press, so it must not walk the window's widgets.
QList<const OverlayDialog*>& shownDialogs() {
    static QList<const OverlayDialog*> dialogs;
    return dialogs;
}

bool acceptsTabFocus(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(w->window()) && w->isEnabled();
}

} // namespace

DialogCard::DialogCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("dialogCard"));
}

void DialogCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentAppTheme().dialogBackground());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

// Walks the focus chain from the focused widget until it meets a usable one inside the card,
// skipping those outside it. The result is true even when nothing was found, which keeps QWidget
// from carrying the focus out to the window behind.
bool DialogCard::focusNextPrevChild(bool next) {
    QWidget* current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current))
        current = this;
    QWidget* candidate = current;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate != this && isAncestorOf(candidate) && acceptsTabFocus(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate && candidate != current);
    return true;
}

OverlayDialog::OverlayDialog(QWidget* context) : QWidget(overlayHostFor(context)) {
    setObjectName(QStringLiteral("overlayDialog"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    parentWidget()->installEventFilter(this);
    setGeometry(parentWidget()->rect());

    m_card = new DialogCard(this);
    m_card->installEventFilter(this);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(withOpacity(Qt::black, 0.3));
    m_card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(0);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setFont(sizedFont(22));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->hide();
    column->addWidget(m_title);
    // The gaps are spacers of zero height, not layout spacing, so that updateGaps() can open and
    // close each on its own.
    m_titleGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_titleGap);
    m_body = new QVBoxLayout;
    m_body->setSpacing(0);
    column->addLayout(m_body);
    m_error = new QLabel(m_card);
    m_error->setObjectName(QStringLiteral("dialogError"));
    m_error->setProperty("role", QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(textStyleFont(TextStyle::bodySmall));
    m_error->hide();
    m_errorGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_errorGap);
    column->addWidget(m_error);
    m_buttonsGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addItem(m_buttonsGap);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch(1);
    column->addLayout(m_buttons);
    // Hidden explicitly, or showing the host later would show the dialog before open() is called.
    hide();
}

OverlayDialog::~OverlayDialog() {
    // Covers a dialog destroyed while still listed, for example together with its window, so that
    // the list keeps no dangling pointer to it.
    shownDialogs().removeOne(this);
}

QLabel* OverlayDialog::setTitle(const QString& title) {
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    updateGaps();
    return m_title;
}

// With buttons but no error, body and buttons stand 12 + 12 = 24 pixels apart; an error line goes
// between the two gaps. Without buttons, a shown or reserved error line still gets its 12 pixels
// above.
void OverlayDialog::updateGaps() {
    // A dialog without title, error or buttons keeps only the card's padding.
    const bool hasButtons = m_cancelButton || m_actionButton;
    m_titleGap->changeSize(0, m_title->text().isEmpty() ? 0 : 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_errorGap->changeSize(0, hasButtons || m_errorLineReserved || !m_error->text().isEmpty() ? 12 : 0,
                           QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_buttonsGap->changeSize(0, hasButtons ? 12 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer changed in place does not tell its layout, so the cached sizes have to be dropped
    // by hand.
    m_card->layout()->invalidate();
}

QPushButton* OverlayDialog::addCancelButton(const QString& text) {
    auto* button = new QPushButton(text, m_card);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setProperty("kind", QStringLiteral("outlined"));
    m_buttons->addWidget(button);
    m_cancelButton = button;
    updateGaps();
    connect(button, &QPushButton::clicked, this, &OverlayDialog::cancel);
    return button;
}

QPushButton* OverlayDialog::addActionButton(const QString& text, const QString& kind) {
    auto* button = new QPushButton(text, m_card);
    button->setObjectName(QStringLiteral("actionButton"));
    button->setProperty("kind", kind);
    m_buttons->addWidget(button);
    m_actionButton = button;
    updateGaps();
    return button;
}

void OverlayDialog::open(QWidget* initialFocus) {
    m_previousFocus = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    placeCard(Placement::centre);
    if (!initialFocus) {
        // Searched after show(): while the dialog is hidden, acceptsTabFocus() turns down all its
        // fields.
        for (QWidget* w = m_card->nextInFocusChain(); w && w != m_card; w = w->nextInFocusChain()) {
            if (m_card->isAncestorOf(w) && acceptsTabFocus(w)) {
                initialFocus = w;
                break;
            }
        }
    }
    // Without a usable field the card itself takes the focus, so that Escape still reaches
    // keyPressEvent().
    if (initialFocus)
        initialFocus->setFocus(Qt::OtherFocusReason);
    else
        m_card->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::setWorking(bool working) {
    // A repeated call with true would otherwise save the emptied button text over the real one.
    if (m_working == working)
        return;
    m_working = working;
    if (m_cancelButton)
        m_cancelButton->setEnabled(!working);
    if (!m_actionButton)
        return;
    m_actionButton->setEnabled(!working);
    auto* circle = m_actionButton->findChild<ProgressCircle*>();
    if (working) {
        // The button keeps its width; the circle takes the place of the text.
        m_actionText = m_actionButton->text();
        m_actionButton->setMinimumWidth(m_actionButton->width());
        m_actionButton->setText(QString());
        if (!circle)
            circle = new ProgressCircle(16, m_actionButton);
        circle->setColor(currentAppTheme().mutedText());
        circle->move((m_actionButton->width() - circle->width()) / 2,
                     (m_actionButton->height() - circle->height()) / 2);
        circle->show();
    } else {
        m_actionButton->setText(m_actionText);
        m_actionButton->setMinimumWidth(0);
        if (circle)
            circle->hide();
    }
}

void OverlayDialog::setError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(m_errorLineReserved || !text.isEmpty());
    updateGaps();
}

void OverlayDialog::reserveErrorLine() {
    m_errorLineReserved = true;
    m_error->setMinimumHeight(m_error->fontMetrics().lineSpacing());
    m_error->show();
    updateGaps();
}

void OverlayDialog::cancel() {
    close(true);
}

void OverlayDialog::finish() {
    close(false);
}

void OverlayDialog::close(bool emitCancelled) {
    if (m_closed)
        return;
    // Set before hide() and the signal, so a slot that calls cancel() or finish() again causes no
    // second close.
    m_closed = true;
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    // Emitted after the focus is back, so a dialog opened by a slot records the right widget as
    // its previous focus.
    if (emitCancelled)
        emit cancelled();
    // Deferred, as the call can come from a click on one of the dialog's own buttons, which must
    // outlive its signal.
    deleteLater();
}

bool OverlayDialog::isOpenOver(const QWidget* widget) {
    if (!widget)
        return false;
    const QWidget* window = widget->window();
    const auto& dialogs = shownDialogs();
    return std::any_of(dialogs.begin(), dialogs.end(),
                       [window](const OverlayDialog* d) { return !d->m_closed && d->window() == window; });
}

void OverlayDialog::showEvent(QShowEvent* event) {
    // A restored window sends another show event to dialogs that never left the list.
    if (!shownDialogs().contains(this))
        shownDialogs().append(this);
    QWidget::showEvent(event);
}

void OverlayDialog::hideEvent(QHideEvent* event) {
    // A minimised window hides its children spontaneously; they stay open.
    if (!event->spontaneous())
        shownDialogs().removeOne(this);
    QWidget::hideEvent(event);
}

// Sizes the card from its hint, lets wrapped text decide the height at the width really available,
// and caps both at the inset area; the minimum size hint counts only up to that cap.
void OverlayDialog::placeCard(Placement placement) {
    const QRect area = rect().marginsRemoved(insetPadding);
    QSize size = m_card->sizeHint();
    if (m_card->hasHeightForWidth())
        size.setHeight(m_card->heightForWidth(std::min(size.width(), area.width())));
    size = size.boundedTo(area.size()).expandedTo(m_card->minimumSizeHint().boundedTo(area.size()));
    QRect card = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, size, rect());
    if (placement == Placement::keepTop && m_card->isVisible()) {
        // New content grows the card downwards, so its buttons do not move under the pointer; it
        // moves up only as far as the window needs.
        const int lowest = std::max(area.top(), area.bottom() + 1 - card.height());
        // In a window 600 high the inset area ends at 576: a card 500 high may start no lower than
        // 76, so one at 200 moves up to 76, while one 200 high stays at 200.
        card.moveTop(std::min(m_card->y(), lowest));
    }
    m_card->setGeometry(card);
}

void OverlayDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(Qt::black, 0.54));
}

void OverlayDialog::mousePressEvent(QMouseEvent* event) {
    // Accepted in every case, so the press is not passed on to the host; one on bare card space
    // can arrive here too and has no effect.
    event->accept();
    if (m_dismissible && !m_working && !m_card->geometry().contains(event->position().toPoint()))
        cancel();
}

void OverlayDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_dismissible && !m_working)
            cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeCard(Placement::centre);
    } else if (watched == m_card && event->type() == QEvent::LayoutRequest && isVisible()) {
        placeCard(Placement::keepTop); // the content grew or shrank, e.g. an error line appeared
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvella
