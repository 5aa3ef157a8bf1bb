/*
 * Holds the user-fixable printer error patterns as a mutex-guarded vector of shared pointers.
 * instance fills the process-wide registry once from defaultPatterns, and Register refuses a title
 * already present. find matches a text against a snapshot in registration order, so the first
 * match wins.
 */
#include "app/core/CashRegisterErrorRegistry.h"

CashRegisterErrorRegistry& CashRegisterErrorRegistry::instance() {
    static CashRegisterErrorRegistry registry;
    // A function-local static is initialised exactly once even when first calls race, so the
    // defaults are never registered twice.
    static const bool filled = [] {
        for (TCashRegisterError& error : defaultPatterns()) {
            registry.Register(std::move(error));
        }
        return true;
    }();
    (void)filled;
    return registry;
}

std::vector<TCashRegisterError> CashRegisterErrorRegistry::defaultPatterns() {
    // The order matters, because find returns the first pattern that matches.
    return {
        {{QStringLiteral("paper"), QStringLiteral("hartie")},
         QStringLiteral("Lipsă hârtie"),
         QStringLiteral("Casa de marcat nu mai are hârtie, înlocuiți rola și apăsați tasta CL")},
        {{QStringLiteral("portul serial a esuat"), QStringLiteral("cablul"),
          QStringLiteral("pornita")},
         QStringLiteral("Eroare fizică de comunicare, casă închisă sau deconectată"),
         QStringLiteral(
             "Verificați dacă casa de marcat este pornită și dacă este conectată la PC")},
        {{QStringLiteral("reading ping result"), QStringLiteral("REG OPER")},
         QStringLiteral("Eroare de comunicare, casa este in REG OPER?"),
         QStringLiteral("Casa de marcat trebuie sa fie in mod REG OPER.")},
        {{QStringLiteral("Blocking after 24 hours")},
         QStringLiteral("Raport Z necesar"),
         QStringLiteral("Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat "
                        "raportul Z)")},
    };
}

bool CashRegisterErrorRegistry::Register(TCashRegisterError error) {
    QMutexLocker locker(&lock_);
    for (const Pattern& registered : errors_) {
        if (registered->ErrorTitle.compare(error.ErrorTitle, Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    // Each pattern is stored as a shared pointer to const, so a pattern returned by find stays
    // valid and unchanged after the lock is released.
    errors_.push_back(std::make_shared<const TCashRegisterError>(std::move(error)));
    return true;
}

CashRegisterErrorRegistry::Pattern CashRegisterErrorRegistry::find(const QString& text) const {
    std::vector<Pattern> copy;
    {
        QMutexLocker locker(&lock_);
        // The vector is copied under the lock and matched without it, so Matches never runs while
        // the lock is held and a concurrent Register does not disturb the loop.
        copy = errors_;
    }
    for (const Pattern& pattern : copy) {
        if (pattern->Matches(text)) {
            return pattern;
        }
    }
    return nullptr;
}
