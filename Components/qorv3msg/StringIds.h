#pragma once
// Identifiers of the resource library's strings that have a symbol. Every
// name here is also a name a language file may use for its string; a value
// may have several names. Strings without a name are translated by number.

#define IDS_NOT_IMPLEMENTED                  1
#define IDH_HELP_INDEX                     427
#define RUL_STRING_HELPTEXT               1904
#define IDS_PRODUCT_NAME                  4200
#define IDS_ENGINE_CONNECT                4474
#define IDS_ENGINE_SIGNON                 4475
#define IMG_READ                          5000
#define IDS_KEY_ALT                       5104
#define IDS_KEY_CTRL                      5105
#define IDS_KEY_SHIFT                     5106
#define IDS_REBUILD_DATABASE              6012
#define IDS_DATABASE_REBUILT              6015
#define IDS_REBUILD_FORMAT_FILE           6024
#define IDS_FORMAT_FILE_REBUILT           6025
#define IDS_REBUILDING_FORMAT_FILE        6026
#define IDS_LANGUAGE_CHANGED              6078
#define IDS_MESSAGE_CAPTION               6110
#define IDSABOUT_SAVE                     6300
#define IDS_PRGS_REQUESTING_FILE          6516
#define IDSACCN_FILE_OPEN                 7000
#define ZORV_READ                        26100
#define ZORV_CANTOPEN                    26101
#define ZORV_NOTYPE                      26102
#define IDHELP3_EDITSAVE                 27265
#define IDHELP_REBUILD_DATABASE          27278
#define IDSPROF_NEW                      28900
#define IDSPROF_PASSWORD                 28901
#define IDSPROF_CHANGED                  28902
#define IDSPROF_DELETED                  28903
#define IDSPROF_PASSWORD_CHANGED         28904
#define IDSPROF_NOT_FOUND                28910
#define SOCKTXT_WSABASEERR               30800
#define SOCKTXT_WSANO_DATA               30850
#define IDHELP_SERVER_ADMINISTRATION     40097
#define IDS_ABOUT_SAVE                    6300
