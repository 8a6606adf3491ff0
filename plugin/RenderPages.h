// Resource ids of the host's render pages (RenderPages.rc).
#pragma once

#define IDD_RENDER_AUDIO 791
#define IDD_RENDER_VIDEO 792
#define IDC_INCLUDE_AUDIO 2000
#define IDC_INCLUDE_VIDEO 2009
#define IDS_RENDER_VIDEO 1
#define IDS_RENDER_AUDIO 2
