#pragma once
// Tests start over with an empty history that is restored again (not exported).
void kelui_userhistory_reset_for_testing();
