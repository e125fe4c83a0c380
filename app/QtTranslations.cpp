#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace {

// Qt's Russian catalogue keeps "OK" in Latin letters, while Russian interfaces write the
// button in Cyrillic.
class QtRussian : public QTranslator {
  public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (std::strcmp(sourceText, "OK") == 0) {
            return QStringLiteral("ОК");
        }
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

bool InstallQtRussian(QCoreApplication& app) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto* translator = new QtRussian(&app);
    const bool loaded = translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(translator);
    return loaded;
}
