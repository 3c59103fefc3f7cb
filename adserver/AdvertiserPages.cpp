// The advertiser, campaign and funds pages.
#include "uInterfaceAds.h"

namespace {
[[noreturn]] void notYet(const char *name) { throw EAdsError(QStringLiteral("%1 is not implemented").arg(QLatin1String(name))); }
} // namespace

QString TAds::GetCampaigns(const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetCampaigns"); }
QString TAds::GetCampaign(const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetCampaign"); }
QString TAds::SignupAdvertiser(const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("SignupAdvertiser"); }
QString TAds::GetAdvertiser(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetAdvertiser"); }
QString TAds::IsValidPassword(const QString &, const QString &, const QString &) { notYet("IsValidPassword"); }
QString TAds::CheckCred(const QString &, const QString &, const QString &) { return QString(); }
QString TAds::CheckCredentials(const QString &, const QString &, const QString &) { notYet("CheckCredentials"); }
QString TAds::GetAdvertiserSignup(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetAdvertiserSignup"); }
QString TAds::GetAdvertiserValidate(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetAdvertiserValidate"); }
QString TAds::GetImageDirname(const QString &, const QString &) { notYet("GetImageDirname"); }
QString TAds::LinkImageToAd(const QString &, const QString &, const QString &) { notYet("LinkImageToAd"); }
QString TAds::GetImage(const QString &, const QString &) { notYet("GetImage"); }
QString TAds::GetFunds(const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetFunds"); }
QString TAds::GetForgotPassword(const QString &, const QString &, const QString &, const QString &, const QString &, const QString &) { notYet("GetForgotPassword"); }
QString TAds::AddFunds(const QString &, const QString &, const QString &) { notYet("AddFunds"); }
QString TAds::SetCampaignLimits(const QString &, const QString &, const QString &) { notYet("SetCampaignLimits"); }
QString TAds::IsServerAdministrator(const QString &, const QString &) { notYet("IsServerAdministrator"); }
