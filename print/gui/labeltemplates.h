#pragma once
// The label sheets of the desktop's label designer: its XML sheet templates (one file per maker
// or group, "*-templates.xml", beside "paper-sizes.xml") read into label sheets that print like
// the 72 built-in formats. Only rectangular labels (round corners included) are taken; round,
// elliptic and disc labels are skipped. Uses Qt Core only.
#include <QString>
#include <QStringList>

#include <vector>

#include "print/labels.h"

namespace vd::lbl {

struct LabelTemplate {
    QString brand;        // maker, as written in the file
    QString part;         // product number
    QString description;
    QString paper;        // paper id ("A4", "US-Letter", "Other")
    Sheet sheet;          // millimetres from the sheet's corner
    QString equivalentOf; // product number whose geometry this one shares ("" = its own)

    // "Zweckform 3477 – Address Labels (2 × 7, 105 × 41 mm)"
    QString displayName() const;
};

class TemplateCatalog {
public:
    // The templates folders of the system data directories ($XDG_DATA_DIRS/libglabels-3.0/
    // templates); empty when none exists.
    static QStringList systemFolders();

    // Reads every "*-templates.xml" of the folder (paper sizes from its "paper-sizes.xml",
    // A4 and US-Letter known without it). Broken files are skipped and named in errors().
    // Returns the number of templates read.
    int loadFolder(const QString& folder);
    // One file (tests, single files). Paper sizes known so far are used.
    int loadFile(const QString& file);
    // Reads the system folders; false when there are none (the 72 formats alone then).
    bool loadSystem();

    const std::vector<LabelTemplate>& templates() const { return templates_; }
    // Makers in alphabetical order (case-insensitive).
    QStringList brands() const;
    // Templates of a maker ("" = all) whose product number contains the text (case- and
    // blank-insensitive; "" = all), ordered by maker and product number.
    std::vector<const LabelTemplate*> find(const QString& brand, const QString& partText) const;
    const LabelTemplate* byPart(const QString& brand, const QString& part) const;
    const QStringList& errors() const { return errors_; }

private:
    void readPaperSizes(const QString& file);
    struct PaperSize {
        QString id;
        double w, h;
    };
    std::vector<PaperSize> papers_{{"A4", 210, 297}, {"US-Letter", 215.9, 279.4}};
    std::vector<LabelTemplate> templates_;
    QStringList errors_;
};

// A length of the template files ("12.5mm", "3in", "2cm", "1pc", "40pt", "40" = points) in mm;
// negative when it cannot be read.
double templateLengthMm(const QString& text);

}  // namespace vd::lbl
