/*
 * Runs pdftotext on a PDF and parses its output line by line, so tests can check where text really
 * landed. A page tag raises the page counter, and the word lines after it are stored with that
 * page number. Points are converted to millimetres on the way, the unit the page descriptions use.
 * The lookup then searches the collected words by exact text.
 */
#pragma once
// Reads a PDF back with pdftotext -bbox: every word with its box in millimetres, per page.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vdtest {

struct PdfWord {
    int page = 0;  // 0-based
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // mm
};

struct PdfPageSize {
    double w = 0, h = 0;  // mm
};

// Appends to words and sizes without clearing them, so pass empty vectors. Returns false when the
// tool fails, ends with an error or takes over 60 seconds.
inline bool readPdfWords(const QString& pdf, std::vector<PdfWord>& words, std::vector<PdfPageSize>* sizes = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Points to millimetres, 72 points to the inch: a width of 595 becomes 595 * 25.4 / 72 =
    // 209.9.
    const double k = 25.4 / 72.0;
    // Starts before the first page, so the first page tag makes it 0.
    int page = -1;
    static const QRegularExpression pageRe(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"));
    static const QRegularExpression wordRe(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">(.*)</word>"));
    for (const QString& line : out.split('\n')) {
        if (auto m = pageRe.match(line); m.hasMatch()) {
            ++page;
            if (sizes) sizes->push_back({m.captured(1).toDouble() * k, m.captured(2).toDouble() * k});
        } else if (auto w = wordRe.match(line); w.hasMatch()) {
            QString t = w.captured(5);
            t.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
            words.push_back({page, t.toStdString(), w.captured(1).toDouble() * k, w.captured(2).toDouble() * k,
                             w.captured(3).toDouble() * k, w.captured(4).toDouble() * k});
        }
    }
    return true;
}

// A negative page searches the whole document. The first match wins, and the result points into
// words, so it is valid only while that vector stays unchanged.
inline const PdfWord* findWord(const std::vector<PdfWord>& words, const std::string& text, int page = -1) {
    for (const auto& w : words)
        if (w.text == text && (page < 0 || w.page == page)) return &w;
    return nullptr;
}

}  // namespace vdtest
