#include "ui/text/foldable_text.h"

#include "i18n/i18n.h"
#include "models/text_cut.h"
#include "services/http/when_finished.h"
#include "services/platform/freed_memory.h"
#include "ui/common/ui_guard.h"
#include "ui/controls/common.h"
#include "ui/controls/progress_circle.h"
#include "ui/text/mono_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <climits>

namespace orvella {

namespace {

// The start of a long text that fills a screen or more: its first lines, and no more characters than
// a screen of wrapped rows could show, so that it costs nothing to lay out. `lines` receives an
// estimate of the line count of the whole text, which is `wholeLength` long, for room in the line
// numbers.
QString headOf(const PackedText& text, qsizetype wholeLength, int* lines) {
    constexpr int headLines = 400;
    constexpr qsizetype headCharacters = qsizetype(64) << 10;
    // One character more, to know whether the cut splits a pair.
    const QString read = text.mid(0, headCharacters + 1);
    const QStringView start = QStringView(read).first(std::min(read.size(), headCharacters));
    qsizetype end = start.size();
    qsizetype from = 0;
    int line = 0;
    for (; line < headLines; ++line) {
        const qsizetype newline = start.indexOf(u'\n', from);
        if (newline < 0)
            break;
        end = newline;
        from = newline + 1;
    }
    if (line < headLines)
        end = start.size();
    // A whole text has as many lines as its start has seen; else the rest is taken to be alike.
    *lines = line == headLines || (line > 0 && wholeLength > text.size())
                 ? int(std::min<qint64>(INT_MAX, qint64(line) * wholeLength / from))
                 : line + 1;
    return firstCharacters(read, end);
}

// Empties `text`; a long one goes to a worker, which frees it should this have been its last holder.
void letGo(PackedText& text) {
    if (text.size() >= (qsizetype(1) << 20))
        destroyOnWorker(std::exchange(text, PackedText()));
    else
        text = PackedText();
}

// The language a text's start shows.
QString languageOf(const PackedText& text) {
    return detectLanguage(text.mid(0, 4096));
}

} // namespace

FoldableText::FoldableText(Presentation presentation, QWidget* parent)
    : QWidget(parent), m_view(new TextRowsView(presentation, this)), m_toolbar(new QWidget(this)),
      m_toolbarLayout(new QHBoxLayout(m_toolbar)),
      m_collapseAll(smallIconButton("r.collapse_all", m_toolbar)),
      m_expandAll(smallIconButton("r.expand_all", m_toolbar)), m_preparingMark(new ProgressCircle(22, this)) {
    m_preparingMark->hide();
    m_toolbarLayout->setContentsMargins(6, 2, 8, 2);
    m_toolbarLayout->setSpacing(2);
    m_toolbarLayout->addWidget(m_collapseAll);
    m_toolbarLayout->addWidget(m_expandAll);
    m_toolbarLayout->addStretch(1);
    connect(m_collapseAll, &QToolButton::clicked, m_view, &TextRowsView::collapseAll);
    connect(m_expandAll, &QToolButton::clicked, m_view, &TextRowsView::expandAll);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    column->addWidget(m_view, 1);
    refreshIcons();
    updateToolbar();
}

// What a worker makes of a long text: its rows, its language and the matches of the query.
struct FoldableText::Preparation {
    TextRowsView::Prepared rows;
    QString language;
    QString query;
    LargeVector<qsizetype> matches;
};

void FoldableText::setContent(const PackedText& text, const QString& language, const QString& query,
                              std::optional<qsizetype> activeMatch) {
    // Texts are compared by identity first: the caller usually passes the same shared text. A long
    // one is not compared further, which could cost as much as preparing it.
    const bool same =
        m_preparing ? preparing(text)
                    : m_hasContent && (holds(text) || (text.size() < m_backgroundFrom && text == m_text));
    const bool queryChanged = query != m_query;
    const bool activeChanged = activeMatch != m_active;
    m_query = query;
    m_active = activeMatch;
    m_revealDue = m_revealDue || queryChanged || activeChanged;
    if (same && m_preparing)
        return; // the query and the active match apply once the text is ready
    m_hasContent = true;
    if (!same && text.size() >= m_backgroundFrom) {
        prepare(text, language);
        return;
    }
    if (!same) {
        dropPreparation();
        // One in scripts new to the window shows once their fonts are loaded.
        if (!m_warmup.load(monoTextStyle().font, text)) {
            prepare(text, language);
            return;
        }
        PackedText previous = std::exchange(m_text, text);
        m_view->setText(text);
        letGo(previous);
    }
    m_view->setLanguage(language.isEmpty() ? languageOf(m_text) : language);
    if (!same || queryChanged)
        search();
    else if (activeChanged)
        m_view->setActiveMatch(activeMatch);
    finishUpdate();
}

void FoldableText::search() {
    const quint64 generation = ++m_searchGeneration;
    m_searching = false;
    if (m_text.size() < m_backgroundFrom || m_query.isEmpty()) {
        m_view->setMatches(m_query, findMatchStarts(m_text, m_query), m_active);
        return;
    }
    // A common letter may match millions of times in a long text: the window goes on meanwhile.
    m_searching = true;
    m_view->setMatches(m_query, {}, std::nullopt);
    whenFinished(QtConcurrent::run([text = m_text, query = m_query] { return findMatchStarts(text, query); }),
                 this, [this, generation](std::optional<LargeVector<qsizetype>> starts, std::exception_ptr) {
                     if (generation != m_searchGeneration)
                         return; // a newer query or text came meanwhile
                     m_searching = false;
                     if (!starts)
                         qWarning("A response text could not be searched (out of memory)");
                     runGuarded([this, &starts] {
                         m_view->setMatches(m_query, starts ? std::move(*starts) : LargeVector<qsizetype>(),
                                            m_active);
                         m_revealDue = true;
                         finishUpdate();
                         emit contentReady();
                     });
                 });
}

void FoldableText::showStart(const PackedText& start, qsizetype wholeLength, const QString& language) {
    if (m_preparing && !m_preparingWhole && start.sharesWith(m_start))
        return;
    dropPreparation();
    m_hasContent = true;
    m_preparing = true;
    m_start = start;
    letGo(m_text);
    showHead(start, std::max(wholeLength, start.size()), language);
}

void FoldableText::showHead(const PackedText& text, qsizetype wholeLength, const QString& language) {
    int lines = 0;
    const QString head = headOf(text, wholeLength, &lines);
    const PackedText shown(head);
    const auto show = [this, head, shown, lines, language] {
        m_view->setText(shown, lines);
        m_view->setLanguage(language.isEmpty() ? detectLanguage(head) : language);
        updateToolbar();
    };
    placePreparingMark();
    m_preparingMark->show();
    if (m_warmup.load(monoTextStyle().font, shown))
        show();
    else
        m_warmup.whenLoaded(show);
}

void FoldableText::prepare(const PackedText& text, const QString& language) {
    dropPreparation();
    const quint64 generation = m_generation;
    m_preparing = true;
    m_preparingWhole = true;
    m_pending = text;
    // The previous text goes at once: it is no longer what the caller shows.
    letGo(m_text);
    auto work = [rows = m_view->preparation(text), text, language, query = m_query] {
        auto done = std::make_shared<Preparation>();
        done->rows = rows();
        done->language = language.isEmpty() ? languageOf(text) : language;
        done->query = query;
        done->matches = findMatchStarts(text, query);
        return done;
    };
    if (text.size() < m_backgroundFrom) {
        // A short text waits only for its fonts, which setContent started loading; a worker would
        // have to load them again, holding the lock of every font lookup in the process meanwhile.
        placePreparingMark();
        m_preparingMark->show();
        m_warmup.whenLoaded([this, work = std::move(work)] { adopt(*work()); });
        return;
    }
    // A long one's start shows meanwhile, so the reader sees the answer long before the whole of it
    // is laid out.
    showHead(text, text.size(), language);
    whenFinished(QtConcurrent::run(std::move(work)), this,
                 [this, generation](std::optional<std::shared_ptr<Preparation>> done, std::exception_ptr) {
                     if (generation != m_generation)
                         return; // a newer text came meanwhile
                     if (!done) {
                         dropPreparation();
                         qWarning("A response text could not be prepared for showing (out of memory)");
                         return;
                     }
                     // Nor does the whole show before the fonts of its start.
                     if (m_warmup.isLoading())
                         m_warmup.whenLoaded([this, done = *done] { adopt(*done); });
                     else
                         runGuarded([this, &done] { adopt(**done); });
                 });
}

void FoldableText::adopt(Preparation& preparation) {
    m_preparing = false;
    m_preparingWhole = false;
    m_preparingMark->hide();
    m_text = std::exchange(m_pending, PackedText());
    // The reader may have scrolled the start shown meanwhile: the same rows stay in view.
    const int top = m_view->verticalScrollBar()->value();
    m_view->adopt(std::move(preparation.rows));
    m_view->verticalScrollBar()->setValue(top);
    m_view->setLanguage(preparation.language);
    if (preparation.query == m_query)
        m_view->setMatches(m_query, std::move(preparation.matches), m_active);
    else
        search();
    finishUpdate();
    emit contentReady();
}

void FoldableText::dropPreparation() {
    ++m_generation;
    ++m_searchGeneration;
    m_searching = false;
    m_preparing = false;
    m_preparingWhole = false;
    letGo(m_pending);
    m_start = PackedText();
    m_warmup.whenLoaded({});
    m_preparingMark->hide();
}

void FoldableText::finishUpdate() {
    updateToolbar();
    if (!m_query.isEmpty() && m_revealDue && m_view->presentation() == Presentation::foldable)
        scheduleReveal();
    m_revealDue = false;
}

void FoldableText::placePreparingMark() {
    const QSize size = m_preparingMark->size();
    // At the top right, clear of the start of the text shown meanwhile and of the scroll bar.
    const QRect area = m_view->geometry();
    m_preparingMark->move(area.right() - size.width() - 24, area.top() + 12);
    m_preparingMark->raise();
}

void FoldableText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePreparingMark();
}

void FoldableText::setSyntaxPalette(const SyntaxPalette& palette) {
    m_view->setSyntaxPalette(palette);
}

void FoldableText::setLeading(const QList<QWidget*>& views) {
    for (QWidget* view : m_leading)
        m_toolbarLayout->removeWidget(view);
    m_leading = views;
    for (qsizetype i = 0; i < views.size(); ++i)
        m_toolbarLayout->insertWidget(2 + static_cast<int>(i), views[i]);
    updateToolbar();
}

void FoldableText::setTrailing(QWidget* view) {
    if (m_trailing)
        m_toolbarLayout->removeWidget(m_trailing);
    m_trailing = view;
    if (view)
        m_toolbarLayout->addWidget(view);
    updateToolbar();
}

void FoldableText::glideToMatch(qsizetype index) {
    const LargeVector<qsizetype>& starts = m_view->matchStarts();
    if (index < 0 || index >= static_cast<qsizetype>(starts.size()))
        return;
    m_view->glideTo(starts[index], 60);
}

void FoldableText::updateToolbar() {
    const bool blocks = m_view->presentation() == Presentation::foldable && m_view->model().hasBlocks();
    m_collapseAll->setVisible(blocks);
    m_expandAll->setVisible(blocks);
    m_toolbar->setVisible(blocks || m_trailing);
}

void FoldableText::scheduleReveal() {
    // After the next frame: the rows exist and the view knows its height.
    m_revealPending = true;
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            revealActive();
    });
}

void FoldableText::revealActive() {
    m_revealPending = false;
    const LargeVector<qsizetype>& starts = m_view->matchStarts();
    if (!m_active || *m_active < 0 || *m_active >= static_cast<qsizetype>(starts.size()))
        return;
    const qsizetype offset = starts[*m_active];
    m_view->reveal(m_view->model().lineAt(offset));
    m_view->centreOn(offset);
}

void FoldableText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_revealPending)
        scheduleReveal();
}

void FoldableText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void FoldableText::refreshIcons() {
    const QColor muted = currentAppTheme().mutedText();
    m_collapseAll->setIcon(tintedIcon(QStringLiteral("unfold_less"), muted));
    m_expandAll->setIcon(tintedIcon(QStringLiteral("unfold_more"), muted));
}

} // namespace orvella
