/*
 * Owns the single application object and opens its shared tables on demand. INIT has to run before
 * the table accessors, since they open by the base names it sets.
 */
#include "app/appobject.h"

namespace vd {

namespace {
std::unique_ptr<VD_DDE>& slot() {
    static std::unique_ptr<VD_DDE> app;
    return app;
}
}  // namespace

VD_DDE* OAPP() { return slot().get(); }

void setOAPP(std::unique_ptr<VD_DDE> app) { slot() = std::move(app); }

void VD_DDE::INIT(const std::string& defpfad) {
    eVar = {};
    eVar[3] = true;
    eVar[13] = true;
    // defpfad must end in a slash, as the names are simply appended: "/d/" gives "/d/LAND".
    DD_DIR = defpfad;
    cKontakt = defpfad + "KONTAKT";
    cKundenst = defpfad + "KUNDENST";
    cLand = defpfad + "LAND";
    cZusatz = defpfad + "ZUSATZ";
    cVERDBF = defpfad + "VERDBF";
    cPasswort = defpfad + "PASSWORT";
    cBranche = defpfad + "BRANCHE";
    cZusatzDe = defpfad + "ZUSATZDE";
}

db::NetTablePtr& VD_DDE::open(db::NetTablePtr& member, const std::string& baseName) {
    // A failed open leaves the member null, so the next call tries again.
    if (!member) {
        auto t = db::QW_NETTABLE::NEW(baseName);
        if (t && t->lOK) member = std::move(t);
    }
    return member;
}

void VD_DDE::closeTables() {
    for (auto* m : {&oLand, &oZusatz, &oKontakt, &oKundenst, &oPasswort, &oBranche, &oZusatzDe, &oVERDBF}) {
        if (*m) {
            (*m)->Axit(true);
            // With the pointer null, the next accessor call opens the table afresh.
            m->reset();
        }
    }
}

}  // namespace vd
