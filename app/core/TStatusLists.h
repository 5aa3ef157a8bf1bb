#pragma once

#include <QStringList>

struct StatusRes;

// The printer's status flags sorted into three lists of operator texts.
struct TStatusLists {
    QStringList Critical;
    QStringList NonCritical;
    QStringList Info;

    // Empties the three lists.
    void Init();
    // Appends the text of every set flag, in display order, to its list.
    void AddFlags(const StatusRes& status);
};
