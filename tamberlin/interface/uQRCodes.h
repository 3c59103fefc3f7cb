#pragma once
// The house advertisements' click count.
#include <QString>

// Adds 1 to the CLICKED of the ADS row adId (an empty count counts as 0) in
// one statement; an ID without a row changes nothing.
void CountAdClick(const QString &adId);
