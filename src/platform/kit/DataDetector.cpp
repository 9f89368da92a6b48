/*
 * Finds URLs, e-mail addresses and phone numbers with regular-expression passes that append to one
 * shared vector. The order of the passes matters: URLs go in first, and the e-mail and phone
 * passes then drop a match that overlaps something already found. Each pattern only proposes
 * candidates for URLs and phones, and the code after it decides. The result is sorted at the end,
 * so callers get links in text order whatever pass found them.
 */
#include "platform/kit/DataDetector.h"

#include <QRegularExpression>

#include <algorithm>

namespace orv::platform::kit {
namespace {

// Both ranges exclude their end, so neighbours that merely touch do not overlap: a link over 5 to
// 9 and a candidate starting at 9 give 9 < 9, which is false.
bool overlaps(const std::vector<DetectedLink>& found, int start, int end) {
    return std::any_of(found.begin(), found.end(),
        [&](const DetectedLink& link) { return start < link.range.end() && link.range.location < end; });
}

// Punctuation that ends a sentence rather than a URL; a closing bracket stays when the URL
// opened one.
int trimUrlEnd(const QString& candidate) {
    int end = static_cast<int>(candidate.size());
    while (end > 0) {
        const QChar c = candidate.at(end - 1);
        if (QStringLiteral(".,;:!?'\"").contains(c)) {
            --end;
            continue;
        }
        if (c == u')' && candidate.left(end).count(u'(') < candidate.left(end).count(u')')) {
            --end;
            continue;
        }
        if (c == u']' && candidate.left(end).count(u'[') < candidate.left(end).count(u']')) {
            --end;
            continue;
        }
        break;
    }
    return end;
}

void detectUrls(const QString& text, std::vector<DetectedLink>& found) {
    // The lookbehind stops a match from starting inside a word or right after "@", "." or "-". The
    // match itself runs on to whitespace, an angle bracket or a double quote, which is why its end
    // needs trimming.
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w@.\\-])(?:https?://|www\\.)[^\\s<>\"]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString candidate = match.captured(0);
        const int length = trimUrlEnd(candidate);
        const QString trimmed = candidate.left(length);
        const bool bare = trimmed.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
        QUrl url(bare ? QStringLiteral("http://") + trimmed : trimmed, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
            continue;
        }
        if (bare && !url.host().contains(u'.')) {
            continue;
        }
        found.push_back({TextRange{static_cast<int>(match.capturedStart(0)), length}, url});
    }
}

void detectEmails(const QString& text, std::vector<DetectedLink>& found) {
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\w.%+\\-])[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,}(?![\\w\\-])"));
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const int start = static_cast<int>(match.capturedStart(0));
        const int length = static_cast<int>(match.capturedLength(0));
        if (overlaps(found, start, start + length)) {
            continue;
        }
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(match.captured(0));
        found.push_back({TextRange{start, length}, url});
    }
}

void detectPhones(const QString& text, std::vector<DetectedLink>& found) {
    // Digits with single separators between them (space, dot, dash, brackets), an optional
    // leading "+", standing apart from words.
    static const QRegularExpression pattern(
        QStringLiteral("(?<![\\w+@/.\\-])\\+?\\(?\\d(?:[ .\\-]?\\(?\\d\\)?)*(?![\\w@])"));
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString candidate = match.captured(0);
        const int start = static_cast<int>(match.capturedStart(0));
        const int length = static_cast<int>(candidate.size());
        QString digits;
        for (const QChar c : candidate) {
            if (c.isDigit()) {
                digits += c;
            }
        }
        // The pattern lets brackets open and close independently, so their balance is checked
        // here. The digit limits drop short numbers: "12.50" has only four digits.
        if (digits.size() < 7 || digits.size() > 15 || candidate.count(u'(') != candidate.count(u')')
            || overlaps(found, start, start + length)) {
            continue;
        }
        QUrl url;
        url.setScheme(QStringLiteral("tel"));
        // Separators go but a leading plus stays: "+1 (555) 010-9999" becomes "+15550109999". The
        // range still spans the text as written.
        url.setPath(candidate.startsWith(u'+') ? QStringLiteral("+") + digits : digits);
        found.push_back({TextRange{start, length}, url});
    }
}

} // namespace

std::vector<DetectedLink> DataDetector::detect(const QString& text, unsigned types) {
    std::vector<DetectedLink> found;
    if (types & DataDetectorTypeLink) {
        detectUrls(text, found);
        detectEmails(text, found);
    }
    // With the link bit clear, nothing has been found yet, so the overlap check has no effect on
    // phone numbers.
    if (types & DataDetectorTypePhoneNumber) {
        detectPhones(text, found);
    }
    // Found ranges do not overlap and are not empty, so no two share a start and the order is
    // unambiguous.
    std::sort(found.begin(), found.end(),
        [](const DetectedLink& a, const DetectedLink& b) { return a.range.location < b.range.location; });
    return found;
}

} // namespace orv::platform::kit
