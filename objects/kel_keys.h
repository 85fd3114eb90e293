// Kel's modifier flags and the key codes of the special keys, as every mouse and key
// message an object receives carries them; without the toolkit, so objects can read them.
#ifndef KEL_KEYS_H
#define KEL_KEYS_H

// Kel's modifier flags, carried by every mouse and key message an object receives.
enum {
    KEL_MOD_COMMAND = 1,
    KEL_MOD_SHIFT = 2,
    KEL_MOD_CONTROL = 4,
    KEL_MOD_OPTION = 8,
    KEL_MOD_LEFTBUTTON = 16,
    KEL_MOD_RIGHTBUTTON = 32,
    KEL_MOD_MIDDLEBUTTON = 64,
    KEL_MOD_POPUP = 128,
    KEL_MOD_CAPSLOCK = 256,
    KEL_MOD_REPEAT = 512,
};

// Kel's key codes of the special keys.
enum {
    KEL_KEY_SPACE = -2,
    KEL_KEY_ESCAPE = -3,
    KEL_KEY_RETURN = -4,
    KEL_KEY_TAB = -5,
    KEL_KEY_DELETE = -6,
    KEL_KEY_BACKSPACE = -7,
    KEL_KEY_INSERT = -8,
    KEL_KEY_UP = -9,
    KEL_KEY_DOWN = -10,
    KEL_KEY_LEFT = -11,
    KEL_KEY_RIGHT = -12,
    KEL_KEY_PAGEUP = -13,
    KEL_KEY_PAGEDOWN = -14,
    KEL_KEY_HOME = -15,
    KEL_KEY_END = -16,
    KEL_KEY_F1 = -17,
    KEL_KEY_F16 = -32,
    KEL_KEY_NUMPAD0 = -33,
    KEL_KEY_NUMPAD9 = -42,
    KEL_KEY_NUMPADADD = -43,
    KEL_KEY_NUMPADSUBTRACT = -44,
    KEL_KEY_NUMPADMULTIPLY = -45,
    KEL_KEY_NUMPADDIVIDE = -46,
    KEL_KEY_NUMPADSEPARATOR = -47,
    KEL_KEY_NUMPADDECIMALPOINT = -48,
    KEL_KEY_NUMPADEQUALS = -49,
    KEL_KEY_NUMPADDELETE = -50,
    KEL_KEY_PLAY = -51,
    KEL_KEY_STOP = -52,
    KEL_KEY_FASTFORWARD = -53,
    KEL_KEY_REWIND = -54,
};

#endif
