// Resource ids of the control program.
#pragma once

#define IDD_ABOUT 100
#define IDD_QUALITY_WINDOW 102
#define IDD_PROGRESS 136

#define IDS_ABOUT 101
#define IDS_CONFIGURE 102

#define IDI_ORVA 130
#define IDI_REALTIME 134
#define IDI_SOURCE 135

#define IDB_QUALITY_HIGH 132
#define IDB_QUALITY_LOW 133

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDC_ABOUT_NAME 1000
#define IDC_ABOUT_TEXT 1001
#define IDC_QUALITY_HIGH 1005
#define IDC_PROGRESS_BAR 1006
#define IDC_QUALITY_LOW 1007

// System-menu commands of the quality window.
#define ID_SYS_ABOUT 16
#define ID_SYS_CONFIGURE 103
