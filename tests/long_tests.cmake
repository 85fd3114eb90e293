# The longest tests, with their seconds on a loaded machine: ctest starts tests by this cost,
# highest first, so none of these is left running alone at the end of a run. The menu walks
# choose some two hundred items each and may take longer than the test command's limit for
# a test. A test not named here starts in its turn; a name no test has any more is passed over.
set_tests_properties(MenuWalkX.EveryItemOfTheConsoleWindowsMenusDoesWhatItSaysOrIsDisabled PROPERTIES COST 300 TIMEOUT 900)
set_tests_properties(MenuWalkX.EveryItemOfAPatcherWindowsFirstMenusDoesWhatItSaysOrIsDisabled PROPERTIES COST 190 TIMEOUT 900)
set_tests_properties(MenuWalkX.EveryItemOfAPatcherWindowsLastMenusDoesWhatItSaysOrIsDisabled PROPERTIES COST 175 TIMEOUT 900)
set_tests_properties(ClassWalkX.EveryClassInKelsWindowThenEveryInterfaceClassTypedByAPerson PROPERTIES COST 120)
set_tests_properties(GettingStartedX.EveryShippedLessonOpensWithoutAnError PROPERTIES COST 40)
set_tests_properties(JackDevice.TypesAreNamedAndUnknownOnesRefused PROPERTIES COST 35)
