// The label printer SDK the client loads at run time (libCDFPSK.so beside the program).
// Every call returns 0 on success. The SDK turns the drawing calls of each label into one
// document of a raw print job on the queue its port is mapped to.
//
// When POSTEK_SDK_RECORD names a file, every call is also appended to it as one line,
// "Name(argument,...)", strings as UTF-8.
#pragma once

extern "C" {

// Our own entry: the print queue a port number prints to; called before OpenPort.
int SetPortQueue(int port, const char *queue);

int OpenPort(int port);
int ClosePort(void);
int PTK_SetDarkness(int darkness);
int PTK_SetPrintSpeed(int speed);
int PTK_PcxGraphicsDel(const char *name);
int PTK_ClearBuffer(void);
int PTK_SetLabelHeight(int height, int gap, int gapOffset, int flag);
int PTK_SetLabelWidth(int width);
int PTK_DrawText(int x, int y, int direction, int font, int horizontal, int vertical, char reverse,
                 const char *text);
// Strings are UTF-16.
int PTK_DrawTextTrueTypeW(int x, int y, int height, int width, const char16_t *face, int spin,
                          int weight, int italic, int underline, int strikeOut,
                          const char16_t *fieldName, const char16_t *text);
int PTK_DrawBarcode(int x, int y, int direction, const char *type, int narrow, int wide, int height,
                    char humanReadable, const char *text);
int PTK_PrintLabel(int sets, int copies);
}

// The entry points' types, for a caller that resolves them by name.
using SetPortQueueFn = int (*)(int, const char *);
using OpenPortFn = int (*)(int);
using ClosePortFn = int (*)();
using SetDarknessFn = int (*)(int);
using SetPrintSpeedFn = int (*)(int);
using PcxGraphicsDelFn = int (*)(const char *);
using ClearBufferFn = int (*)();
using SetLabelHeightFn = int (*)(int, int, int, int);
using SetLabelWidthFn = int (*)(int);
using DrawTextFn = int (*)(int, int, int, int, int, int, char, const char *);
using DrawTextTrueTypeWFn = int (*)(int, int, int, int, const char16_t *, int, int, int, int, int,
                                    const char16_t *, const char16_t *);
using DrawBarcodeFn = int (*)(int, int, int, const char *, int, int, int, char, const char *);
using PrintLabelFn = int (*)(int, int);
