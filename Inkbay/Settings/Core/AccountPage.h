#pragma once

#include <QMetaType>

namespace Inkbay {

// The account page's two sub-pages: the settings window shows them, and "Inkbay.account" carries one.
enum class AccountPage { profile, cloud };

}  // namespace Inkbay

Q_DECLARE_METATYPE(Inkbay::AccountPage)
