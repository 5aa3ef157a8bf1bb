#pragma once

#include "receipts/DOUBLE_NUMBER.h"

// A percentage with 2 decimals (1000 is 10.00 percent). The printer takes at
// most 99.99 percent, so exactly 100 percent either way is taken as 99.99.
class PROCENT_NUMBER : public DOUBLE_NUMBER {
  public:
    using DOUBLE_NUMBER::DOUBLE_NUMBER;

    void setValue(const std::string& field) override;
    void setValue(const std::int32_t& number) override;
};
