// Translations of visible texts live with the preferences (prefs/kel_translation.h);
// this name stays for the code that still includes it here.
#pragma once
#include "prefs/kel_translation.h"
