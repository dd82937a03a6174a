/*
 * Shows where a request lives, its name, method and URL, and offers Send and Save, in two rows of
 * widgets. User edits go straight into the shared request object and are followed by
 * markChanged(); sending and saving are left to AppState. The other direction runs through
 * refresh(), which copies URL, method, theme colours, breadcrumb and busy state back into the
 * widgets. The colour and breadcrumb steps each remember what they last showed and return early
 * when nothing differs, so refresh() can be called often. setRequest() swaps the request object
 * and also resets the name field, which refresh() leaves alone.
 */
#include "ui/request/request_bar.h"

#include "i18n/i18n.h"
#include "services/http/request_service.h"
#include "ui/common/translated.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/panels/variable_menus.h"
#include "ui/request/code_editor.h"
#include "ui/text/single_line.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/node_style.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace orvella {

namespace {

// The widest a crumb's name may get, in pixels; a longer name is elided.
constexpr int crumbMaxWidth = 140;

// A filled button that shows a turning circle instead of its label while busy.
class BusyButton : public QPushButton {
public:
    BusyButton(const QString& text, QWidget* parent) : QPushButton(text, parent), m_label(text) {
        // The timer doubles as the busy flag: the button is busy exactly while it runs. Steps of
        // 30 degrees every 50 ms make a full turn in 12 ticks, or 600 ms.
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    // A label that arrives while the button is busy is only stored, so that no text appears under
    // the circle; setBusy(false) puts it on the button later.
    void setLabel(const QString& label) {
        m_label = label;
        if (!m_timer.isActive())
            setText(label);
    }
    void setBusy(bool busy) {
        // refresh() calls this on each change, so a repeated state must return here; otherwise
        // each call would restart the timer and hold up the circle's next step.
        if (busy == m_timer.isActive())
            return;
        setEnabled(!busy);
        setText(busy ? QString() : m_label);
        busy ? m_timer.start() : m_timer.stop();
        update();
    }

protected:
    // Qt paints a released button at once, before its click runs; the click makes this one busy right
    // after, so a single paint once the click has run shows both.
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The click runs inside the base class call and may delete this button, so the guarded
        // pointer is checked before the object is touched again. Turning updates back on schedules
        // the one paint that shows both changes.
        const QPointer<BusyButton> self(this);
        setUpdatesEnabled(false);
        QPushButton::mouseReleaseEvent(event);
        if (self)
            setUpdatesEnabled(true);
    }

    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!m_timer.isActive())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2));
        // A 14 by 14 square around the button's centre, hence the offset of half its side.
        const QRectF circle(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negated start
        // makes the circle turn clockwise: at m_angle 30 the arc starts at -480 and spans 4320,
        // which is 270 degrees and leaves a quarter open.
        painter.drawArc(circle, -m_angle * 16, 270 * 16);
    }

private:
    QString m_label;
    QTimer m_timer;
    int m_angle = 0;
};

// A row of the method list: the method in its own colour, also on the highlighted row, on the
// list's hover colour; as high as a menu row.
class MethodItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 28;
    static constexpr int padding = 10;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with one painter, so font and pen are restored before the next
        // row.
        painter->save();
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            painter->fillRect(option.rect, withOpacity(currentAppTheme().scheme.onSurface, 0.08));
        painter->setFont(option.font);
        // The colour comes from the item data that colourMethod() sets; rows added without it
        // would have no method colour here.
        painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        painter->drawText(option.rect.adjusted(padding, 0, -padding, 0),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute, index.data().toString());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The padding counts twice because paint() insets the text on both sides: a text 40 pixels
        // wide asks for 60.
        return {option.fontMetrics.horizontalAdvance(index.data().toString()) + 2 * padding, rowHeight};
    }
};

// The node's icon in its colour, then its name.
QWidget* crumb(const QString& glyph, const QString& color, const QString& name) {
    // Made without a parent; adding it to the breadcrumb layout gives it one, and showBreadcrumb()
    // deletes it when the crumbs are rebuilt.
    auto* crumbWidget = new QWidget;
    auto* row = new QHBoxLayout(crumbWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("crumbIcon"));
    icon->setFixedSize(14, 14);
    // Drawn for the screen's pixel ratio, in a colour fixed at this moment. A theme change
    // therefore needs a new crumb, not a repaint.
    icon->setPixmap(tintedPixmap(glyph, 14, nodeColorOrMuted(color), icon->devicePixelRatioF()));
    icon->setProperty("glyph", glyph);
    row->addWidget(icon);
    auto* label = new ElidedLabel(name);
    // Names are typed by users; as plain text, one that contains markup is shown literally.
    label->setTextFormat(Qt::PlainText);
    // Together with the minimum below, this bounds the label: a name 60 pixels wide gets a minimum
    // of 62, while one of 139 would get 141 and is held at 140.
    label->setMaximumWidth(crumbMaxWidth);
    // An elided label asks for no width of its own; keep the name readable beside the stretching name field.
    label->setMinimumWidth(
        std::min(boundedAdvance(QFontMetrics(sizedFont(12, 600)), name, crumbMaxWidth) + 2, crumbMaxWidth));
    label->setFont(sizedFont(12, 600));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(currentAppTheme().mutedText())));
    row->addWidget(label);
    return crumbWidget;
}

QLabel* chevron() {
    auto* label = new QLabel;
    // The layouts around the chevron have no spacing, so the gap to its neighbours comes from
    // these margins.
    label->setContentsMargins(4, 0, 4, 0);
    label->setPixmap(tintedPixmap(QStringLiteral("chevron_right"), 14, currentAppTheme().mutedText(),
                                  label->devicePixelRatioF()));
    return label;
}

} // namespace

const QStringList& standardMethods() {
    static const QStringList methods{
        QStringLiteral("GET"),    QStringLiteral("POST"), QStringLiteral("PUT"),    QStringLiteral("PATCH"),
        QStringLiteral("DELETE"), QStringLiteral("HEAD"), QStringLiteral("OPTIONS")};
    return methods;
}

RequestBar::RequestBar(AppState& state, SavedRequestPtr request, QWidget* parent)
    : QWidget(parent), m_state(state), m_request(std::move(request)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);

    auto* first = new QHBoxLayout;
    first->setSpacing(0);
    m_crumbs = new QHBoxLayout;
    m_crumbs->setSpacing(0);
    first->addLayout(m_crumbs);
    m_name = new QLineEdit(this);
    // The name is filled in here and in setRequest() only.
    holdWholeText(m_name);
    m_name->setText(m_request->name);
    m_name->setObjectName(QStringLiteral("requestName"));
    m_name->setFrame(false);
    m_name->setFont(sizedFont(13.5, 500));
    setFieldHeight(m_name, 30);
    m_name->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0 2px; }"));
    // textEdited fires for typing but not for setText(), so showing another request's name does
    // not mark anything as changed.
    connect(m_name, &QLineEdit::textEdited, this, guarded([this](const QString& text) {
                m_request->name = text;
                m_state.markChanged();
            }));
    // Text changed through the variable menu comes back by this callback and is stored the same
    // way as typed text.
    useVariableContextMenu(m_name, state, [this](const QString& text) {
        m_request->name = text;
        m_state.markChanged();
    });
    first->addWidget(m_name, 1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    m_method = new QComboBox(this);
    m_method->setObjectName(QStringLiteral("method"));
    m_method->setCursor(Qt::PointingHandCursor);
    m_method->setFont(sizedFont(10.5, 700));
    m_method->setMinimumWidth(96);
    // The default popup draws every item in the dropdown's own colour; this one honours each item's.
    m_method->setItemDelegate(new MethodItemDelegate(m_method));
    showMethod();
    // activated fires for a choice by the user, not when showMethod() refills the list. It also
    // fires when the current row is picked again, which must not count as a change.
    connect(m_method, &QComboBox::activated, this, guarded([this](int index) {
                const QString method = m_method->itemText(index);
                if (method == m_request->method)
                    return;
                m_request->method = method;
                m_state.markChanged();
            }));
    second->addWidget(m_method);

    // Edits of the URL, typed or through its menu, come back here; refresh() gives it the URL with the
    // caret at the end.
    m_url = new CodeEditor(state, QString(), QStringLiteral("text"), guarded([this](const QString& text) {
                               // The URL and the parameter rows describe the same query, so an
                               // edit of the URL rebuilds the rows at once, with the previous rows
                               // passed in. The params grid of the editor tabs does the reverse
                               // with buildUrlWithParams().
                               m_request->url = text;
                               m_request->params = parseUrlParams(text, m_request->params);
                               m_state.markChanged();
                           }),
                           this, CodeEditor::Form::singleLine);
    m_url->setObjectName(QStringLiteral("url"));
    second->addWidget(m_url, 1);

    auto* send = new BusyButton(QString(), this);
    send->setObjectName(QStringLiteral("send"));
    send->setDefault(false);
    send->setAutoDefault(false);
    send->setMinimumWidth(76);
    // Kept as a plain QPushButton because BusyButton is local to this source file. The static
    // casts to BusyButton hold only as long as this member is set from one.
    m_send = send;
    connect(send, &QPushButton::clicked, this, guarded([this] { m_state.send(); }));
    second->addWidget(m_send);

    m_save = new QPushButton(this);
    // The function uses the name, URL, Send and Save widgets, so it may be registered only once
    // the four exist.
    translated(this, [this] {
        m_name->setPlaceholderText(t("c.request_name_hint"));
        m_name->setAccessibleName(t("c.request_name_hint"));
        m_url->setPlaceholderText(t("c.url_hint"));
        m_url->setAccessibleName(t("c.url"));
        static_cast<BusyButton*>(m_send)->setLabel(t("c.send"));
        m_save->setText(t("c.save"));
    });
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, guarded([this] { m_state.saveCurrent(); }));
    second->addWidget(m_save);
    column->addLayout(second);

    const int controlHeight = 32;
    for (QWidget* control : std::initializer_list<QWidget*>{m_url, m_method, m_send, m_save})
        control->setFixedHeight(controlHeight);
    // Comes last because it touches the widgets made above; it gives the URL field its first text
    // and Send its first colours.
    refresh();
}

void RequestBar::showMethod() {
    // Clearing and refilling moves the current index several times; listeners must not take those
    // moves for choices.
    const QSignalBlocker blocker(m_method);
    m_method->clear();
    // A method outside the standard ones (from an import) is kept and shown first until another is picked.
    if (!standardMethods().contains(m_request->method))
        m_method->addItem(m_request->method);
    m_method->addItems(standardMethods());
    // The method is in the list by now, either as a standard one or as the extra row. With PURGE,
    // for example, the list has eight rows and PURGE is row 0.
    m_method->setCurrentText(m_request->method);
    // clear() dropped the item colours along with the items, so the remembered key is reset to
    // make colourMethod() set them again even for the same method and theme.
    m_colouredMethod.clear();
    colourMethod();
}

void RequestBar::colourMethod() {
    // Method colours differ between themes.
    const QString coloured = m_request->method + u'/' + appThemeIdName(currentAppTheme().id);
    if (m_colouredMethod == coloured)
        return;
    m_colouredMethod = coloured;
    // The item colours serve the rows of the open list; the style sheet below colours the closed
    // dropdown. Both have to follow the theme.
    for (int i = 0; i < m_method->count(); ++i)
        m_method->setItemData(i, methodColor(m_method->itemText(i)), Qt::ForegroundRole);
    m_method->setStyleSheet(
        QStringLiteral("QComboBox { color: %1; }").arg(cssColor(methodColor(m_request->method))));
}

void RequestBar::colourSend() {
    // Its own colours, also while busy and disabled: they follow the theme on every switch.
    const AppTheme& theme = currentAppTheme();
    // The optional is empty at first, so the first call sets the colours whatever the theme.
    if (m_sendColouredFor == theme.id)
        return;
    m_sendColouredFor = theme.id;
    m_send->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 4px; padding: 4px 14px; }")
            .arg(cssColor(theme.scheme.primary), cssColor(theme.scheme.onPrimary)));
}

void RequestBar::showBreadcrumb() {
    // Stays null when no collection has the request's id; its crumb and chevron are then left out.
    // The folder below works the same way.
    const Collection* collection = nullptr;
    for (const Collection& c : m_state.collections())
        if (c.id == m_request->collectionId)
            collection = &c;
    const Folder* folder = nullptr;
    if (m_request->folderId)
        for (const Folder& f : m_state.folders())
            if (f.id == *m_request->folderId)
                folder = &f;
    // The theme belongs to the key because icons and text colours are fixed when a crumb is made.
    QStringList shown{QString::number(int(currentAppTheme().id))};
    if (collection)
        shown << collection->icon << collection->color << collection->name;
    // The empty entry marks where the collection ends. Without it, a collection alone and a folder
    // alone with the same icon, colour and name would give equal lists, and the crumbs would not
    // be rebuilt.
    shown << QString();
    if (folder)
        shown << folder->icon << folder->color << folder->name;
    if (shown == m_crumbsShown)
        return;
    m_crumbsShown = shown;
    // takeAt() hands the layout item to the caller, and deleting the item does not delete its
    // widget, so both are deleted, the widget first while the item can still name it.
    while (QLayoutItem* item = m_crumbs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (collection) {
        // A collection gets the filled form of its icon and a folder the outlined one. Each crumb
        // is followed by a chevron, so the last one leads to the name field.
        m_crumbs->addWidget(
            crumb(nodeIconByKey(collection->icon).filled, collection->color, collection->name));
        m_crumbs->addWidget(chevron());
    }
    if (folder) {
        m_crumbs->addWidget(crumb(nodeIconByKey(folder->icon).outlined, folder->color, folder->name));
        m_crumbs->addWidget(chevron());
    }
}

void RequestBar::setRequest(SavedRequestPtr request) {
    m_request = std::move(request);
    m_name->setText(m_request->name);
    m_url->setText(m_request->url);
    // Called even if the method is the same, since refresh() would then keep the rows as they are,
    // including a non-standard method left over from the previous request.
    showMethod();
    refresh();
}

void RequestBar::refresh() {
    colourSend();
    showBreadcrumb();
    // Cheap when it is the text the field reported: no comparison of a long URL at every change.
    m_url->setText(m_request->url);
    if (m_method->currentText() != m_request->method)
        showMethod();
    else
        colourMethod();
    // The busy state is that of the active tab; with no tab open, Send is not busy.
    const RequestTabPtr& tab = m_state.activeTab();
    static_cast<BusyButton*>(m_send)->setBusy(tab && tab->sending);
}

} // namespace orvella
