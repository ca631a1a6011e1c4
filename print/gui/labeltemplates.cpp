/*
 * Turns XML sheet templates into Sheet geometry in millimetres and answers searches over the
 * result. loadSystem finds the folders, loadFolder reads the paper sizes and then the template
 * files, and loadFile parses one file into a local list that joins templates_ once the file has
 * parsed to its end. Paper sizes must come first, because a template's page is looked up while it
 * is being read. Templates that borrow another product's geometry wait with zero columns; brands
 * and find pass over them until a load brings that product. Pointers handed out by find and byPart
 * point into templates_, so a later load can make them dangle.
 */
#include "print/gui/labeltemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace vd::lbl {

namespace {

constexpr double kFitToleranceMm = 0.5;  // the files' rounding
// Upper bound for nx and ny; it keeps nx * ny at 250000 or less, far from int overflow, and the
// trimming loops in finish short.
constexpr int kMaxPerDirection = 500;

// One Layout element in millimetres: count, first corner and step in each direction. A step of 0
// means the file gave none; finish then puts the labels edge to edge.
struct Grid {
    int nx = 0, ny = 0;
    double x0 = 0, y0 = 0, dx = 0, dy = 0;
};

// Reduces a product number to what a search compares: blanks and hyphens go, letters become lower
// case. "L-71 60" and "l7160" both give "l7160".
QString normalPart(const QString& s) {
    QString out;
    for (QChar c : s)
        if (!c.isSpace() && c != '-') out += c.toLower();
    return out;
}

}  // namespace

double templateLengthMm(const QString& textIn) {
    const QString text = textIn.trimmed();
    static const struct {
        const char* unit;
        double mm;
    } units[] = {{"mm", 1.0}, {"cm", 10.0}, {"in", 25.4}, {"pc", 12 * 25.4 / 72}, {"pt", 25.4 / 72}};
    double factor = 25.4 / 72;
    QString number = text;
    for (const auto& u : units) {
        if (text.endsWith(QLatin1String(u.unit))) {
            factor = u.mm;
            number = text.left(text.size() - 2).trimmed();
            break;
        }
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return -1;
    return v * factor;
}

QString LabelTemplate::displayName() const {
    // Whole numbers print without decimals, others with one and a decimal comma: 105 gives "105",
    // 63.5 gives "63,5".
    auto n = [](double v) { return QString::number(std::round(v * 10) / 10, 'f', v == std::floor(v) ? 0 : 1).replace('.', ','); };
    QString s = brand + " " + part;
    if (!description.isEmpty()) s += QStringLiteral(" – ") + description;
    s += QStringLiteral(" (%1 × %2, %3 × %4 mm)")
             .arg(sheet.columns)
             .arg(sheet.rows)
             .arg(n(sheet.labelWidth), n(sheet.labelHeight));
    return s;
}

// Qt lists the user's own data folder ahead of the system-wide ones, and that order is kept. As
// loadFile keeps the first of two equal products, a user's template wins over an installed one.
QStringList TemplateCatalog::systemFolders() {
    QStringList out;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString f = QDir(d).filePath("libglabels-3.0/templates");
        if (QFileInfo(f).isDir() && !out.contains(f)) out << f;
    }
    // Covers sessions whose data directories do not include /usr/share.
    if (out.isEmpty() && QFileInfo(QStringLiteral("/usr/share/libglabels-3.0/templates")).isDir())
        out << QStringLiteral("/usr/share/libglabels-3.0/templates");
    return out;
}

bool TemplateCatalog::loadSystem() {
    const QStringList folders = systemFolders();
    for (const QString& f : folders) loadFolder(f);
    // Tells whether a folder was there, not whether a template could be read from it.
    return !folders.isEmpty();
}

// Adds the file's sizes to papers_. An entry without id or with an unreadable size is skipped, a
// known id is overwritten, so the file's A4 replaces the built-in one. Sizes read before an XML
// error stay in use. A file that cannot be opened leaves papers_ as it was.
void TemplateCatalog::readPaperSizes(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return;
    QXmlStreamReader x(&f);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Paper-size")) continue;
        const auto a = x.attributes();
        const QString id = a.value("id").toString();
        const double w = templateLengthMm(a.value("width").toString());
        const double h = templateLengthMm(a.value("height").toString());
        if (id.isEmpty() || w <= 0 || h <= 0) continue;
        auto it = std::find_if(papers_.begin(), papers_.end(), [&](const PaperSize& p) { return p.id == id; });
        if (it == papers_.end())
            papers_.push_back({id, w, h});
        else
            *it = {id, w, h};
    }
    if (x.hasError()) errors_ << QStringLiteral("%1: %2").arg(file, x.errorString());
}

int TemplateCatalog::loadFolder(const QString& folder) {
    QDir dir(folder);
    if (dir.exists("paper-sizes.xml")) readPaperSizes(dir.filePath("paper-sizes.xml"));
    int n = 0;
    // Sorted by name, so that which of two equal products is kept does not depend on the file
    // system's order.
    for (const QString& name : dir.entryList({"*-templates.xml"}, QDir::Files, QDir::Name)) n += loadFile(dir.filePath(name));
    return n;
}

int TemplateCatalog::loadFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        errors_ << QStringLiteral("%1: nicht lesbar").arg(file);
        return 0;
    }
    // Templates gather here and not in templates_, so an XML error further down can still discard
    // the whole file.
    std::vector<LabelTemplate> read;
    QXmlStreamReader x(&f);
    LabelTemplate cur;
    bool inTemplate = false, hasRect = false, inRect = false;
    double pageW = 0, pageH = 0;
    Grid best;
    // Closes the current template at its end tag: checks it, fills in the sheet and adds it to
    // read. Templates without a usable rectangle, grid or page size are dropped without an error
    // entry.
    auto finish = [&] {
        inTemplate = false;
        if (!cur.equivalentOf.isEmpty()) {
            cur.sheet.columns = cur.sheet.rows = 0;  // until its product is known
            read.push_back(cur);
            return;
        }
        if (!hasRect || best.nx < 1 || best.ny < 1 || pageW <= 0 || pageH <= 0) return;
        Sheet& s = cur.sheet;
        s.pageWidth = pageW;
        s.pageHeight = pageH;
        s.x0 = best.x0;
        s.y0 = best.y0;
        // Without a step the labels touch, so the step is the label's own size; a step of 0 would
        // stack the labels on one spot and let any count pass the fit test below.
        s.dx = best.dx > 0 ? best.dx : s.labelWidth;
        s.dy = best.dy > 0 ? best.dy : s.labelHeight;
        // Only labels that lie on the paper count.
        int nx = best.nx, ny = best.ny;
        while (nx > 0 && s.x0 + (nx - 1) * s.dx + s.labelWidth > pageW + kFitToleranceMm) --nx;
        while (ny > 0 && s.y0 + (ny - 1) * s.dy + s.labelHeight > pageH + kFitToleranceMm) --ny;
        // Not even the first label fits in one of the directions.
        if (nx < 1 || ny < 1) {
            errors_ << QStringLiteral("%1: %2 %3 liegt nicht auf dem Blatt").arg(file, cur.brand, cur.part);
            return;
        }
        s.columns = nx;
        s.rows = ny;
        s.textOneLineLower = true;
        // A single upright label of its own paper is a roll label: printed landscape, text
        // along its long side.
        if (nx == 1 && ny == 1 && s.labelHeight > s.labelWidth && (cur.paper == QLatin1String("Other") || cur.paper.isEmpty())) {
            // Width and height change places in all measures together, so the position on the
            // label stays consistent: a label of 36 × 89 mm becomes 89 × 36 mm with x0 and y0
            // exchanged.
            std::swap(s.pageWidth, s.pageHeight);
            std::swap(s.labelWidth, s.labelHeight);
            std::swap(s.x0, s.y0);
            std::swap(s.dx, s.dy);
            s.landscapeRoll = true;
            s.textOneLineLower = false;
        }
        read.push_back(cur);
    };
    while (!x.atEnd()) {
        const auto tok = x.readNext();
        if (tok == QXmlStreamReader::StartElement) {
            const auto a = x.attributes();
            const auto name = x.name();
            if (name == QLatin1String("Template")) {
                // Starts from an empty template, so nothing of the previous one carries over.
                cur = LabelTemplate{};
                inTemplate = true;
                hasRect = false;
                best = Grid{};
                cur.brand = a.value("brand").toString().trimmed();
                cur.part = a.value("part").toString().trimmed();
                cur.description = a.hasAttribute("_description") ? a.value("_description").toString()
                                                                  : a.value("description").toString();
                cur.equivalentOf = a.value("equiv").toString().trimmed();
                cur.paper = a.value("size").toString();
                pageW = pageH = 0;
                if (cur.paper == QLatin1String("Other") || cur.paper.isEmpty()) {
                    pageW = templateLengthMm(a.value("width").toString());
                    pageH = templateLengthMm(a.value("height").toString());
                } else {
                    for (const auto& p : papers_)
                        if (p.id == cur.paper) {
                            pageW = p.w;
                            pageH = p.h;
                        }
                }
            } else if (inTemplate && name == QLatin1String("Label-rectangle")) {
                if (hasRect) continue;  // the first label shape is the template's
                hasRect = true;
                inRect = true;
                cur.sheet.labelWidth = templateLengthMm(a.value("width").toString());
                cur.sheet.labelHeight = templateLengthMm(a.value("height").toString());
                // A missing radius is 0; an unreadable one comes back as -1 and is raised to 0
                // below.
                const double r = a.hasAttribute("round") ? templateLengthMm(a.value("round").toString()) : 0;
                cur.sheet.cornerRadius = std::max(0.0, r);
                if (cur.sheet.labelWidth <= 0 || cur.sheet.labelHeight <= 0) hasRect = false;
            } else if (inRect && name == QLatin1String("Layout")) {
                Grid g;
                g.nx = a.value("nx").toInt();
                g.ny = a.value("ny").toInt();
                g.x0 = templateLengthMm(a.value("x0").toString());
                g.y0 = templateLengthMm(a.value("y0").toString());
                // A missing step is allowed and stays 0, while an unreadable one becomes -1 and
                // fails the sanity test. x0 and y0 have no such default: without them the grid is
                // refused.
                g.dx = a.hasAttribute("dx") ? templateLengthMm(a.value("dx").toString()) : 0;
                g.dy = a.hasAttribute("dy") ? templateLengthMm(a.value("dy").toString()) : 0;
                const bool sane = g.nx >= 1 && g.ny >= 1 && g.nx <= kMaxPerDirection && g.ny <= kMaxPerDirection &&
                                  g.x0 >= 0 && g.y0 >= 0 && g.dx >= 0 && g.dy >= 0;
                // A sheet with several grids prints on its largest.
                if (sane && g.nx * g.ny > best.nx * best.ny) best = g;
            }
        } else if (tok == QXmlStreamReader::EndElement) {
            if (x.name() == QLatin1String("Label-rectangle")) inRect = false;
            if (x.name() == QLatin1String("Template") && inTemplate) finish();
        }
    }
    if (x.hasError()) {
        errors_ << QStringLiteral("%1: %2").arg(file, x.errorString());
        return 0;
    }
    int n = 0;
    for (auto& t : read) {
        // Templates without maker or product number cannot be found again and are left out. The
        // byPart test sees earlier files as well as the entries just added from this one; the
        // first of two equal products stays.
        if (t.brand.isEmpty() || t.part.isEmpty() || byPart(t.brand, t.part)) continue;
        templates_.push_back(std::move(t));
        ++n;
    }
    // Equivalents share the geometry of their product (same maker); those without one go.
    for (auto& t : templates_) {
        // The pass runs over all templates after each file, so an equivalent read early is
        // completed when a later file brings its product. The base must have geometry of its own;
        // a chain of equivalents is not followed.
        if (t.equivalentOf.isEmpty() || t.sheet.columns > 0) continue;
        const LabelTemplate* base = nullptr;
        for (const auto& b : templates_)
            if (b.equivalentOf.isEmpty() && b.brand == t.brand && b.part == t.equivalentOf) base = &b;
        if (!base) continue;
        t.sheet = base->sheet;
        t.paper = base->paper;
        if (t.description.isEmpty()) t.description = base->description;
    }
    // Counts the templates added, equivalents still waiting for their product included.
    return n;
}

QStringList TemplateCatalog::brands() const {
    QStringList out;
    // A maker known just from unresolved equivalents is left out, as find would return nothing for
    // it.
    for (const auto& t : templates_)
        if (t.sheet.columns > 0 && !out.contains(t.brand)) out << t.brand;
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return out;
}

// Filters by maker and by the normalised product number, then sorts pointers instead of copying
// templates. Since normalPart drops hyphens too, a search for "71-60" finds "L7160".
std::vector<const LabelTemplate*> TemplateCatalog::find(const QString& brand, const QString& partText) const {
    const QString want = normalPart(partText);
    std::vector<const LabelTemplate*> out;
    for (const auto& t : templates_) {
        if (t.sheet.columns < 1) continue;  // an equivalent whose product is not known
        if (!brand.isEmpty() && t.brand.compare(brand, Qt::CaseInsensitive) != 0) continue;
        if (!want.isEmpty() && !normalPart(t.part).contains(want)) continue;
        out.push_back(&t);
    }
    std::sort(out.begin(), out.end(), [](const LabelTemplate* a, const LabelTemplate* b) {
        int c = a->brand.compare(b->brand, Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return QString::localeAwareCompare(a->part, b->part) < 0;
    });
    return out;
}

// Compares the whole product number without regard to case, but not normalised as in find. It can
// also return an equivalent that still has no columns.
const LabelTemplate* TemplateCatalog::byPart(const QString& brand, const QString& part) const {
    for (const auto& t : templates_)
        if (t.brand.compare(brand, Qt::CaseInsensitive) == 0 && t.part.compare(part, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

}  // namespace vd::lbl
