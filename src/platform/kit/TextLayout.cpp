/*
 * Breaks attributed text into positioned lines and answers questions about them: size, truncation,
 * hit tests, carets and links. make() does the layout once, paragraph by paragraph, and leaves a
 * list of pieces, each a QTextLayout with a table of segments that ties its characters to the
 * source text. The table is needed because a truncated line contains an ellipsis and may skip
 * source characters. One vertical cursor runs through all paragraphs, so lines are already placed
 * in the coordinates of the whole text and draw() can use the same origin for each piece.
 */
#include "platform/kit/TextLayout.h"

#include "platform/kit/Screen.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::platform::kit {
namespace {

// Larger constraints count as unlimited: Qt clamps line widths near 8.4e6, and integer
// rectangles would overflow long before.
constexpr double Unlimited = 1e6;
const QString Ellipsis = QStringLiteral("\u2026");

double limitOf(double value) {
    // Zero and negative sizes mean no limit. The negated test catches NaN as well, for which value
    // > 0 is false.
    if (!(value > 0) || value >= Unlimited) {
        return Unlimited;
    }
    return value;
}

// Where a stretch of a laid-out string comes from: a source position, or -1 when inserted.
struct Segment {
    // Start and length count in the laid-out string, not in the source.
    int start = 0;
    int length = 0;
    int source = -1;
};

// A string to lay out: pieces of the source text, and literal insertions.
struct Fragment {
    QString text;
    // The ranges index into text above, so both have to grow together.
    QList<QTextLayout::FormatRange> formats;
    std::vector<Segment> segments;
};

// Take "ab", an ellipsis and two characters from source position 8, as segments {0, 2, 0}, {2, 1,
// -1} and {3, 2, 8}. Position 4 maps to 8 + 4 - 3 = 9, and position 2, the ellipsis, to -1.
int sourceAt(const std::vector<Segment>& segments, int position) {
    for (const Segment& segment : segments) {
        if (position >= segment.start && position < segment.start + segment.length) {
            return segment.source < 0 ? -1 : segment.source + position - segment.start;
        }
    }
    return -1;
}

// The way back from sourceAt(). With the same segments, source 2 gives position 2, just before the
// ellipsis, while source 5 was left out and gives nothing. Where two runs meet, the first match
// wins, and both would give the same position.
std::optional<int> positionOf(const std::vector<Segment>& segments, int source) {
    for (const Segment& segment : segments) {
        // The end of a segment counts too, for a caret after its last character.
        if (segment.source >= 0 && source >= segment.source && source <= segment.source + segment.length) {
            return segment.start + source - segment.source;
        }
    }
    return std::nullopt;
}

// Plain runs need no format: they take the layout's font and the painter's pen, which is set to
// the default colour when drawing.
bool needsFormat(const TextAttributes& attributes) {
    // A link or a paragraph style alone needs no format: linkAt() reads the one from the source
    // runs, and make() applies the other.
    return attributes.font || attributes.foregroundColor || attributes.underline || attributes.baselineOffset != 0;
}

QTextCharFormat formatFor(const TextAttributes& attributes, UserInterfaceStyle style) {
    QTextCharFormat format;
    if (attributes.font) {
        // Takes over all properties of the font, set explicitly or not, so nothing of the layout's
        // default font shows through.
        format.setFont(attributes.font->qfont(), QTextCharFormat::FontPropertiesAll);
    }
    if (attributes.foregroundColor) {
        // The colour is fixed for the given style here, so a switch between light and dark needs a
        // new layout.
        format.setForeground(attributes.foregroundColor->resolved(style));
    }
    if (attributes.underline) {
        format.setFontUnderline(true);
    }
    if (attributes.baselineOffset != 0) {
        format.setBaselineOffset(attributes.baselineOffset);
    }
    return format;
}

// Joins source ranges and literals in the order of the calls. The source is held by reference and
// must outlive the builder; take() moves the result out, so it comes last.
class FragmentBuilder {
public:
    FragmentBuilder(const AttributedString& source, UserInterfaceStyle style) : source_(source), style_(style) {}

    void appendSource(int start, int end) {
        for (const auto& run : source_.runs()) {
            // Cuts the range at run borders: 3 to 8 over runs 0 to 5 and 5 to 10 appends 3 to 5
            // and then 5 to 8, each as its own segment. An empty range appends nothing.
            const int a = std::max(start, run.start);
            const int b = std::min(end, run.start + run.length);
            if (a >= b) {
                continue;
            }
            appendFormatted(source_.string().mid(a, b - a), run.attributes, a);
        }
    }

    void appendLiteral(const QString& text, const TextAttributes& attributes) {
        appendFormatted(text, attributes, -1);
    }

    Fragment take() { return std::move(fragment_); }

private:
    void appendFormatted(const QString& text, const TextAttributes& attributes, int sourceStart) {
        // Read before the text is appended, as both the format and the segment begin at the old
        // end.
        const int start = static_cast<int>(fragment_.text.size());
        const int length = static_cast<int>(text.size());
        if (needsFormat(attributes)) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = length;
            range.format = formatFor(attributes, style_);
            fragment_.formats.append(range);
        }
        fragment_.text += text;
        fragment_.segments.push_back(Segment{start, length, sourceStart});
    }

    const AttributedString& source_;
    UserInterfaceStyle style_;
    Fragment fragment_;
};

} // namespace

// Positions in a layout mean something only together with its own segments, so the two are kept as
// a pair.
struct Piece {
    std::unique_ptr<QTextLayout> layout;
    std::vector<Segment> segments;
};

struct TextLayout::Private {
    AttributedString text;
    TextContainer container;
    TextDefaults defaults;
    std::vector<Piece> pieces;
    QSizeF used{0, 0};
    bool truncated = false;
    int lines = 0;
    double padding = 0;
    double availableWidth = 0;
    double heightLimit = Unlimited;

    std::unique_ptr<QTextLayout> makeLayout(const Fragment& fragment, const QTextOption& option) const {
        auto layout = std::make_unique<QTextLayout>(fragment.text, defaults.font.qfont());
        layout->setTextOption(option);
        layout->setFormats(fragment.formats);
        // Keeps the shaping results after endLayout(), which QTextLayout would otherwise mostly
        // discard, since the lines are drawn and queried later.
        layout->setCacheEnabled(true);
        return layout;
    }

    double singleLineWidth(const Fragment& fragment, const QTextOption& option) const {
        QTextOption noWrap = option;
        // Without wrapping and with a practically endless line, the natural width is that of the
        // whole fragment, whatever the container's width.
        noWrap.setWrapMode(QTextOption::NoWrap);
        auto layout = makeLayout(fragment, noWrap);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        double width = 0;
        if (line.isValid()) {
            line.setLineWidth(Unlimited);
            width = line.naturalTextWidth();
        }
        layout->endLayout();
        return width;
    }

    // Finds the largest number of graphemes that fits on one line beside the ellipsis. The range
    // runs to the end of the paragraph, not of the line, so truncating at the head or in the
    // middle shows the paragraph's real ending.
    Fragment truncatedLine(int start, int end, LineBreakMode mode, const QTextOption& option) const {
        const QString segment = text.string().mid(start, end - start);
        // Entry k is the UTF-16 length of the first k graphemes, from 0 up to the whole segment.
        // Cutting only at these offsets keeps combined characters and surrogate pairs whole.
        std::vector<int> bounds;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, segment);
        for (int position = 0; position >= 0; position = static_cast<int>(finder.toNextBoundary())) {
            bounds.push_back(position);
            if (position >= segment.size()) {
                break;
            }
        }
        if (bounds.empty() || bounds.back() != segment.size()) {
            bounds.push_back(static_cast<int>(segment.size()));
        }
        const int n = static_cast<int>(bounds.size()) - 1;
        // The ellipsis takes its neighbour's attributes: the kept text before it, else after it.
        auto build = [&](int kept) {
            FragmentBuilder builder(text, style());
            int headEnd = 0;
            int tailStart = n;
            if (mode == LineBreakByTruncatingTail) {
                headEnd = kept;
            } else if (mode == LineBreakByTruncatingHead) {
                tailStart = n - kept;
            } else {
                // An odd count favours the head: for "abcdef" with 3 kept, headEnd is 2 and
                // tailStart is 5, which gives "ab", the ellipsis and "f".
                headEnd = (kept + 1) / 2;
                tailStart = n - kept / 2;
            }
            const int headChars = bounds[static_cast<size_t>(headEnd)];
            const int tailChars = bounds[static_cast<size_t>(tailStart)];
            builder.appendSource(start, start + headChars);
            // When tail truncation keeps nothing, start + tailChars equals end, one past the
            // paragraph, so it is held at the last character.
            const int neighbour = headChars > 0 ? start + headChars - 1 : std::min(start + tailChars, end - 1);
            builder.appendLiteral(Ellipsis, text.attributesAt(neighbour));
            builder.appendSource(start + tailChars, end);
            return builder.take();
        };
        // Binary search: lo is known to fit or is 0, and counts above hi are ruled out. With 5
        // graphemes of which 3 fit, mid is 3, then 4, and lo ends at 3. A count of 0 is not
        // measured, so the bare ellipsis is returned even if it is too wide.
        int lo = 0, hi = n;
        while (lo < hi) {
            // Rounded up, because with hi = lo + 1 rounding down would give lo again and the loop
            // would not end.
            const int mid = (lo + hi + 1) / 2;
            if (singleLineWidth(build(mid), option) <= availableWidth + 1e-9) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return build(lo);
    }

    UserInterfaceStyle style() const { return resolvedStyle; }
    UserInterfaceStyle resolvedStyle = UserInterfaceStyleLight;
};

namespace {

struct Paragraph {
    int start;
    int end;
};

// Ranges leave out the break itself, and "\\r\\n" counts as one break. "a\\r\\nb\\n" gives 0 to 1,
// 3 to 4 and 5 to 5: a trailing break leaves an empty last paragraph, and the result has at least
// one entry even for empty text.
std::vector<Paragraph> paragraphsOf(const QString& text) {
    std::vector<Paragraph> result;
    int start = 0;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == QChar(0x2029)) {
            result.push_back({start, i});
            start = i + 1;
        } else if (c == u'\r') {
            result.push_back({start, i});
            if (i + 1 < n && text.at(i + 1) == u'\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    result.push_back({start, n});
    return result;
}

Qt::Alignment alignmentFor(TextAlignment alignment, const QString& paragraph) {
    switch (alignment) {
    case TextAlignmentLeft: return Qt::AlignLeft;
    case TextAlignmentCenter: return Qt::AlignHCenter;
    case TextAlignmentRight: return Qt::AlignRight;
    case TextAlignmentJustified: return Qt::AlignJustify;
    case TextAlignmentNatural: break;
    }
    // Natural alignment follows the first strong character.
    return paragraph.isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
}

} // namespace

TextLayout::TextLayout() : d(std::make_unique<Private>()) {}
TextLayout::~TextLayout() = default;
// A moved-from layout has no Private any more; it may be destroyed or assigned to, but not
// queried.
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

TextLayout TextLayout::make(const AttributedString& text, const TextContainer& container, const TextDefaults& defaults) {
    TextLayout result;
    Private& p = *result.d;
    p.text = text;
    p.container = container;
    p.defaults = defaults;
    // An unspecified style is settled now, from the main screen, and stays the same for the life
    // of this layout.
    p.resolvedStyle = defaults.style == UserInterfaceStyleUnspecified ? Screen::main().userInterfaceStyle() : defaults.style;
    // Empty text has no lines and a used size of 0 by 0, without padding. The defaults are stored
    // above, so caretRect() can still return a caret in the default font's height.
    if (text.isEmpty()) {
        return result;
    }
    p.padding = std::max(0.0, container.lineFragmentPadding);
    // Padding comes off both sides: a width of 100 with a padding of 5 leaves 90 for the text.
    p.availableWidth = std::max(0.0, limitOf(container.size.width()) - 2 * p.padding);
    p.heightLimit = limitOf(container.size.height());
    const int maxLines = std::max(0, container.maximumNumberOfLines);
    const LineBreakMode mode = container.lineBreakMode;

    double cursor = 0;      // where the next line starts
    double bottom = 0;      // the bottom of the last kept line
    double width = 0;
    bool stopped = false;
    const auto paragraphs = paragraphsOf(text.string());
    for (size_t pi = 0; pi < paragraphs.size() && !stopped; ++pi) {
        const Paragraph& paragraph = paragraphs[pi];
        const TextAttributes first = text.attributesAt(paragraph.start);
        // The fallback has no line or paragraph spacing; the style of a paragraph's first
        // character applies to the whole paragraph.
        const ParagraphStyle style = first.paragraphStyle.value_or(ParagraphStyle{0, 0, defaults.alignment, mode});
        QTextOption option;
        option.setUseDesignMetrics(true);
        if (mode == LineBreakByClipping && maxLines == 1) {
            // One clipped line runs on past the edge rather than stopping at a word.
            option.setWrapMode(QTextOption::NoWrap);
        } else {
            option.setWrapMode(mode == LineBreakByCharWrapping ? QTextOption::WrapAnywhere
                                                               : QTextOption::WrapAtWordBoundaryOrAnywhere);
        }
        const QString paragraphText = text.string().mid(paragraph.start, paragraph.end - paragraph.start);
        option.setAlignment(alignmentFor(first.paragraphStyle ? style.alignment : defaults.alignment, paragraphText));

        FragmentBuilder builder(text, p.style());
        builder.appendSource(paragraph.start, paragraph.end);
        // An empty paragraph still takes one line of the default font.
        Fragment fragment = builder.take();
        auto layout = p.makeLayout(fragment, option);
        // Lay out, remembering where each line starts, until the text, the line limit or the
        // height runs out.
        std::vector<std::pair<int, double>> kept; // (text start, top)
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) {
                break;
            }
            // Setting the width is what breaks the line, so its height and text start can't be
            // read before this.
            line.setLineWidth(p.availableWidth);
            const double top = cursor;
            const bool overLines = maxLines > 0 && p.lines >= maxLines;
            const bool overHeight = p.lines > 0 && top + line.height() > p.heightLimit + 1e-9;
            if (overLines || overHeight) {
                // The refused line already belongs to this layout, which is why the paragraph is
                // laid out again below and this layout is not kept.
                stopped = true;
                break;
            }
            line.setPosition(QPointF(p.padding, top));
            kept.emplace_back(line.textStart(), top);
            // Leaves out the spacing after the line, so the last line adds none: three lines of 20
            // with a spacing of 4 end at 68, not 72.
            bottom = top + line.height();
            width = std::max(width, line.naturalTextWidth());
            if (mode == LineBreakByClipping && line.naturalTextWidth() > p.availableWidth + 1e-9) {
                p.truncated = true; // it runs on past the edge
            }
            cursor = bottom + style.lineSpacing;
            ++p.lines;
        }
        layout->endLayout();
        // Here the limit was met exactly at the end of a paragraph, so the loop had no further
        // line to refuse. With "a\\nb" and one line allowed, this is what marks the text as
        // truncated.
        if (!stopped && pi + 1 < paragraphs.size() && maxLines > 0 && p.lines >= maxLines) {
            stopped = true; // more paragraphs follow the last allowed line
        }
        if (stopped) {
            p.truncated = true;
            const bool ellipsize = mode == LineBreakByTruncatingHead || mode == LineBreakByTruncatingTail
                || mode == LineBreakByTruncatingMiddle;
            // The height ran out at this paragraph's first line. The text ends with the paragraph
            // before, marked as truncated but without an ellipsis.
            if (kept.empty()) {
                break;
            }
            // Rebuild this paragraph with only its kept lines: all of them when clipping, all but
            // the last when the last is rebuilt with an ellipsis.
            const size_t keepCount = ellipsize ? kept.size() - 1 : kept.size();
            auto rebuilt = p.makeLayout(fragment, option);
            rebuilt->beginLayout();
            // Measured afresh, because the line that gets the ellipsis may have set the old
            // maximum and can now be narrower.
            width = 0;
            for (const auto& piece : p.pieces) {
                for (int i = 0; i < piece.layout->lineCount(); ++i) {
                    width = std::max(width, piece.layout->lineAt(i).naturalTextWidth());
                }
            }
            // Same text, options and width as before, so the lines break at the same places and
            // the remembered tops still fit them.
            for (size_t i = 0; i < keepCount; ++i) {
                QTextLine line = rebuilt->createLine();
                line.setLineWidth(p.availableWidth);
                line.setPosition(QPointF(p.padding, kept[i].second));
                width = std::max(width, line.naturalTextWidth());
            }
            rebuilt->endLayout();
            // When the ellipsized line is the only one kept in this paragraph, the rebuilt layout
            // has no lines and is dropped.
            if (keepCount > 0) {
                p.pieces.push_back(Piece{std::move(rebuilt), fragment.segments});
            }
            if (ellipsize) {
                // Line starts count from the paragraph, while truncatedLine() expects positions in
                // the whole text.
                const int lineStart = paragraph.start + kept.back().first;
                Fragment last = p.truncatedLine(lineStart, paragraph.end, mode, option);
                QTextOption single = option;
                // The fragment must stay on one line; with wrapping on, an ellipsis line that is
                // too wide could lose its end to a second line that is not created.
                single.setWrapMode(QTextOption::NoWrap);
                auto lastLayout = p.makeLayout(last, single);
                lastLayout->beginLayout();
                QTextLine line = lastLayout->createLine();
                line.setLineWidth(p.availableWidth);
                line.setPosition(QPointF(p.padding, kept.back().second));
                width = std::max(width, std::min(line.naturalTextWidth(), p.availableWidth));
                lastLayout->endLayout();
                p.pieces.push_back(Piece{std::move(lastLayout), std::move(last.segments)});
            } else if (mode == LineBreakByClipping) {
                width = std::min(width, p.availableWidth);
            }
            break;
        }
        if (mode == LineBreakByClipping) {
            // The used width stays within the container although the line is drawn past it: a
            // natural width of 130 in 100 without padding is reported as 100.
            width = std::min(width, p.availableWidth);
        }
        p.pieces.push_back(Piece{std::move(layout), std::move(fragment.segments)});
        // Comes on top of the line spacing already added after the last line: a line spacing of 4
        // and a paragraph spacing of 10 put 14 between two paragraphs. It is not part of the used
        // height, which is taken from bottom.
        cursor += style.paragraphSpacing;
    }
    p.used = QSizeF(width + 2 * p.padding, bottom);
    return result;
}

UserInterfaceStyle TextLayout::style() const {
    return d->resolvedStyle;
}

QSizeF TextLayout::usedSize() const {
    return d->used;
}

bool TextLayout::isTruncated() const {
    return d->truncated;
}

int TextLayout::lineCount() const {
    return d->lines;
}

std::vector<QRectF> TextLayout::lineRects() const {
    std::vector<QRectF> rects;
    for (const auto& piece : d->pieces) {
        for (int i = 0; i < piece.layout->lineCount(); ++i) {
            rects.push_back(piece.layout->lineAt(i).naturalTextRect());
        }
    }
    return rects;
}

std::vector<QString> TextLayout::lineTexts() const {
    std::vector<QString> texts;
    for (const auto& piece : d->pieces) {
        for (int i = 0; i < piece.layout->lineCount(); ++i) {
            const QTextLine line = piece.layout->lineAt(i);
            // Read from the laid-out string, so an ellipsis shows up in the result.
            texts.push_back(piece.layout->text().mid(line.textStart(), line.textLength()));
        }
    }
    return texts;
}

void TextLayout::draw(QPainter& painter, QPointF origin) const {
    painter.save();
    // Runs without a colour of their own are drawn with the pen.
    painter.setPen(d->defaults.color.resolved(d->resolvedStyle));
    for (const auto& piece : d->pieces) {
        piece.layout->draw(&painter, origin);
    }
    painter.restore();
}

std::optional<int> TextLayout::characterIndexAt(QPointF point) const {
    for (const auto& piece : d->pieces) {
        for (int i = 0; i < piece.layout->lineCount(); ++i) {
            const QTextLine line = piece.layout->lineAt(i);
            const QRectF rect = line.naturalTextRect();
            // The rectangle covers just the text, so a point in the line spacing or beside a short
            // line hits nothing.
            if (point.y() < rect.top() || point.y() >= rect.bottom() || point.x() < rect.left()
                || point.x() >= rect.right()) {
                continue;
            }
            // Asks for the character under the point; the default mode would give the nearest gap
            // between characters, which for the right half of a character is the next index.
            const int position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            const int source = sourceAt(piece.segments, position);
            // The ellipsis has no source position and so counts as no character.
            return source >= 0 ? std::optional<int>(source) : std::nullopt;
        }
    }
    return std::nullopt;
}

QRectF TextLayout::caretRect(int index) const {
    for (const auto& piece : d->pieces) {
        const auto position = positionOf(piece.segments, index);
        // This piece does not show the index; a later one may.
        if (!position) {
            continue;
        }
        const QTextLine line = piece.layout->lineForTextPosition(*position);
        if (!line.isValid()) {
            continue;
        }
        return QRectF(line.cursorToX(*position), line.y(), 0, line.height());
    }
    // Reached when no piece shows the index, as with empty text or text that was cut off: a caret
    // at the top, in the default font's height.
    return QRectF(d->padding, 0, 0, d->defaults.font.lineHeight());
}

std::optional<std::pair<QUrl, TextRange>> TextLayout::linkAt(QPointF point) const {
    const auto index = characterIndexAt(point);
    if (!index) {
        return std::nullopt;
    }
    const auto& runs = d->text.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        if (*index < run.start || *index >= run.start + run.length) {
            continue;
        }
        const QUrl& url = run.attributes.link;
        if (url.isEmpty()) {
            return std::nullopt;
        }
        // Neighbouring runs with the same link (other attributes may differ) form one range.
        size_t first = i;
        // With runs "see ", "the " and "docs", the last two sharing a link, a hit on either one
        // gives start 4 and length 12 - 4 = 8.
        size_t last = i;
        while (first > 0 && runs[first - 1].attributes.link == url) {
            --first;
        }
        while (last + 1 < runs.size() && runs[last + 1].attributes.link == url) {
            ++last;
        }
        const int start = runs[first].start;
        return std::make_pair(url, TextRange{start, runs[last].start + runs[last].length - start});
    }
    return std::nullopt;
}

} // namespace orv::platform::kit
