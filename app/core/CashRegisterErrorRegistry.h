#pragma once

#include <QMutex>

#include <memory>
#include <vector>

#include "app/core/TCashRegisterError.h"

// The registered user-fixable errors, in registration order. Matching runs
// on a copy taken under the lock.
class CashRegisterErrorRegistry {
  public:
    using Pattern = std::shared_ptr<const TCashRegisterError>;

    // An empty registry.
    CashRegisterErrorRegistry() = default;
    // The process's registry, holding the four patterns of the printer.
    static CashRegisterErrorRegistry& instance();
    // The four patterns of the printer, in order.
    static std::vector<TCashRegisterError> defaultPatterns();

    // Adds the pattern unless one with the same title (ignoring case) is
    // registered already; returns whether it was added.
    bool Register(TCashRegisterError error);
    // The first registered pattern matching the text, or null.
    Pattern find(const QString& text) const;

  private:
    mutable QMutex lock_;
    std::vector<Pattern> errors_;
};
