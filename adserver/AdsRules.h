#pragma once
// The rules of the advertisement network's values, one owner each: what a
// campaign's web site, a weight, a port, an address and an image name may be,
// and the money and rate texts of the advertiser pages.
#include "Money.h"
#include <QString>
#include <optional>

// A web site as a campaign stores it: a host name (letters, digits, "-",
// labels joined by ".", at least two labels) with an optional path starting
// with "/" of URL characters (no blank, no "\", no control character).
bool IsValidWebsite(const QString &website);
// The weight a campaign is stored and ordered with: 0 to 1000000.
constexpr int MaxWeight = 1000000;
int ClampWeight(qint64 weight);
// A port: a whole number from 1 to 65535 written in digits only.
bool IsValidPort(const QString &port);
// An IPv4 or IPv6 address in its text form.
bool IsValidIP(const QString &ip);
// The address as it stands in a URL's host part: IPv6 in brackets.
QString UrlHostOfIP(const QString &ip);
// An image name as it lies in an advertiser's folder: a bare file name of
// letters, digits, "-", "_" and ".", with the suffix .png, .gif, .jpg or
// .jpeg, at most 50 characters.
bool IsBareImageName(const QString &name);

// Money text in the currency format of locale 1033 (English, United States),
// 2 decimals: "$1,500.00", "-$0.10".
QString FormatMoney(kv::Money amount);
// The click-through rate clicks / impressions x 100 rounded to 2 decimals
// (half away from zero), as "33.33"; "0.00" when impressions is 0 or less.
QString RateText(qint64 clicks, qint64 impressions);
// What one click costs: 0.1.
kv::Money ClickPrice();
