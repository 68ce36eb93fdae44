/*
 * Gives each message number a compile-time name, so senders, parsers and switch labels can share
 * one value, and declares the lookup from number back to text for logs. In these names S_ goes
 * with even values and C_ with odd ones, with a single exception at 85. Many requests and answers
 * are neighbours in their last three digits, as 1163 and 164 or 1277 and 9278, but that is a habit
 * of the numbering and not a rule to compute with. The values travel in messages, so changing one
 * breaks the understanding with a peer that still uses the old one. A constant declared here gets
 * no printed name until the table also has a row for it.
 */
#pragma once
// Every message number of the protocol by name, and the table that gives a
// number its name for the engine's log and the client's trace. The numbers
// the link layer itself handles are in MessageNumbers.h.

#include <cstddef>
#include <cstdint>

#include "Engine/service/shared/MessageNumbers.h"

namespace norvane::wire {

// Its counterpart C_HALLO is 1001 and comes from MessageNumbers.h, which this header includes.
inline constexpr uint16_t S_HALLO = 2;
inline constexpr uint16_t S_LIST = 8;
inline constexpr uint16_t S_STRING = 10;
inline constexpr uint16_t S_DATAFILE_OPEN = 18;
inline constexpr uint16_t S_RECORD_HEADER = 24;
inline constexpr uint16_t C_RECORD_DATA_FIELDS = 25;
inline constexpr uint16_t S_RECORD_DATA = 26;
inline constexpr uint16_t C_RECORD_DATA_ALL = 27;
inline constexpr uint16_t S_RECORD_CHANGED = 30;
inline constexpr uint16_t S_FMTFILE_OPEN = 32;
inline constexpr uint16_t S_FORMAT_OPEN = 36;
inline constexpr uint16_t S_BITMAP_DATA = 50;
inline constexpr uint16_t C_BITMAP_OLDCOPY = 51;
inline constexpr uint16_t S_PREVIEW_ITEM = 58;
inline constexpr uint16_t S_PROGRESS = 60;
inline constexpr uint16_t C_FMTFILE_DATABASE_LINK = 67;
inline constexpr uint16_t C_RECORD_MARK_DELETED = 69;
inline constexpr uint16_t S_PROFILE = 78;
inline constexpr uint16_t C_SEQUENCE_CUSTOM_GET = 81;
inline constexpr uint16_t S_SEQUENCE_CUSTOM = 82;
inline constexpr uint16_t S_SEQUENCE_CUSTOM_FRESH = 84;
// The one S_ name with an odd value. Code that told the direction from the lowest bit would take
// this message for a client's.
inline constexpr uint16_t S_SEQUENCE_CUSTOM_CHANGED = 85;
inline constexpr uint16_t S_FORMAT_STATUS = 86;
inline constexpr uint16_t S_IMAGE_HEADER = 90;
inline constexpr uint16_t C_IMAGE_GET_TILE = 93;
// Goes with C_IMAGE_GET_TILE, 93, and carries the tile's bytes to the client. It is not the answer
// to C_IMAGE_TILE, 179, in spite of the matching name.
inline constexpr uint16_t S_IMAGE_TILE = 94;
inline constexpr uint16_t C_RECORD_HEADER_REFRESH = 95;
// The cancel for replies. The one for commands, C_CHUNK_CANCEL, is 105 in MessageNumbers.h, so
// code that handles both directions needs the two headers' names.
inline constexpr uint16_t S_CHUNK_CANCEL = 106;
inline constexpr uint16_t S_STATUS = 108;
inline constexpr uint16_t S_KEEPALIVE = 110;
inline constexpr uint16_t C_RECORD_EDIT_START = 111;
inline constexpr uint16_t S_RECORD_EDIT_START = 112;
// Has no named neighbour at 114, unlike the start at 111 with its 112. A missing S_ name is
// therefore no sign of a forgotten constant.
inline constexpr uint16_t C_RECORD_EDIT_STOP = 113;
inline constexpr uint16_t S_FORMAT_CREATE = 118;
inline constexpr uint16_t C_FORMAT_SAVE_APPEARANCE = 119;
inline constexpr uint16_t C_FORMAT_EDIT_START = 121;
inline constexpr uint16_t S_FORMAT_EDIT_START = 122;
inline constexpr uint16_t C_FORMAT_EDIT_STOP = 123;
// Follows C_FORMAT_EDIT_STOP, 123, by value but not by name, so look up a pair by its names before
// relying on the distance of one.
inline constexpr uint16_t S_FORMAT_CHANGED = 124;
inline constexpr uint16_t C_KEEP = 125;
inline constexpr uint16_t S_FMTFILE_CHANGED = 126;
inline constexpr uint16_t C_FORMAT_MARK_DELETED = 127;
inline constexpr uint16_t C_PROFILE_DELETE = 131;
inline constexpr uint16_t C_PROFILE_SAVE = 135;
inline constexpr uint16_t C_DESCRIPTION_GET = 137;
inline constexpr uint16_t S_DESCRIPTION_CHANGED = 138;
inline constexpr uint16_t C_DESCRIPTION_SET = 139;
inline constexpr uint16_t C_FILESIZE_GET = 141;
inline constexpr uint16_t S_FILESIZE = 142;
inline constexpr uint16_t S_FILESIZE_CHANGED = 144;
inline constexpr uint16_t C_INIDATA_SET_ITEM = 145;
inline constexpr uint16_t C_INIDATA_SET_SECTION = 147;
inline constexpr uint16_t C_SEQUENCE_CUSTOM_SET = 155;
inline constexpr uint16_t C_SUPERSEDE = 157;
inline constexpr uint16_t C_RECORDS_ADDED_ACK = 159;
inline constexpr uint16_t S_RECORDS_ADDED = 160;
inline constexpr uint16_t C_NUMERIC_FIELDS_ACK = 161;
inline constexpr uint16_t S_NUMERIC_FIELDS = 162;
inline constexpr uint16_t S_DATABASE_OPEN = 164;
inline constexpr uint16_t S_SEARCH_PROGRESS = 166;
inline constexpr uint16_t C_CHANGED_ACK = 171;
inline constexpr uint16_t S_CHANGED = 172;
inline constexpr uint16_t C_NUMBERING_EDIT = 173;
inline constexpr uint16_t S_NUMBERING_EDIT = 174;
inline constexpr uint16_t C_NUMBERING_SAVE = 175;
inline constexpr uint16_t S_IMAGE_CREATE = 178;
// Carries a tile towards the server; its neighbour S_IMAGE_TILE_ACK, 180, returns just the tile's
// number.
inline constexpr uint16_t C_IMAGE_TILE = 179;
inline constexpr uint16_t S_IMAGE_TILE_ACK = 180;
inline constexpr uint16_t S_IMAGE_OPEN = 184;
inline constexpr uint16_t S_IMAGE_FORMAT_UPGRADED = 186;
inline constexpr uint16_t C_MACRO_GET = 189;
inline constexpr uint16_t S_MACRO_GET = 190;
inline constexpr uint16_t S_MACRO_FLUSH_CACHE = 192;
// The C_ message of the same name is 1191, so here the last three digits differ by 3 and the usual
// step of one does not hold.
inline constexpr uint16_t S_MACRO_EDIT_START = 194;
inline constexpr uint16_t S_LOCKBYTES_OPEN = 196;
inline constexpr uint16_t C_LOCKBYTES_READ = 197;
inline constexpr uint16_t S_LOCKBYTES_READ = 198;
inline constexpr uint16_t S_LOCKBYTES_CREATE = 200;
inline constexpr uint16_t C_LOCKBYTES_WRITE = 201;
inline constexpr uint16_t C_LOCKBYTES_SAVE = 203;
inline constexpr uint16_t S_VALIDATION_OPEN = 206;
inline constexpr uint16_t C_VALIDATE_TERMS = 207;
inline constexpr uint16_t S_VALIDATE_TERMS = 208;
inline constexpr uint16_t S_VALIDATION_FLUSH = 210;
inline constexpr uint16_t S_PWD_CHALLENGE = 212;
inline constexpr uint16_t C_PWD_RESPONSE = 213;
inline constexpr uint16_t S_PWD_CONFIRM = 214;
inline constexpr uint16_t S_PROFILE_START_EDITING = 216;
inline constexpr uint16_t C_ENCRYPTION_KEY = 217;
inline constexpr uint16_t S_START_ENCRYPTION = 220;
inline constexpr uint16_t S_REBUILDFIL_START = 222;
inline constexpr uint16_t C_REBUILDFIL_STARTPASS2 = 225;
inline constexpr uint16_t S_GENERATION = 226;
inline constexpr uint16_t S_NEEDS_REBUILDING = 228;
inline constexpr uint16_t S_REBUILDING = 230;
inline constexpr uint16_t S_REBUILT = 232;
inline constexpr uint16_t S_DOWNLOAD_START = 242;
inline constexpr uint16_t C_DOWNLOAD_GETDATA = 243;
inline constexpr uint16_t S_DOWNLOAD_GETDATA = 244;
inline constexpr uint16_t C_DOWNLOAD_CHEX1M = 245;
// The neighbour at 245 ends in 1M and this one in 16K, while 247 and 248 both end in 1K. Match
// these by number, not by suffix.
inline constexpr uint16_t S_DOWNLOAD_CHEX16K = 246;
inline constexpr uint16_t C_DOWNLOAD_CHEX1K = 247;
inline constexpr uint16_t S_DOWNLOAD_CHEX1K = 248;
inline constexpr uint16_t C_DOWNLOAD_PUTDATA = 249;
inline constexpr uint16_t S_DOWNLOAD_PUTDATA = 250;
inline constexpr uint16_t C_DOWNLOAD_DATA1K = 251;
inline constexpr uint16_t S_SERVER_MANAGEMENT = 254;
inline constexpr uint16_t C_SERVER_GETFILE = 255;
// The first value that needs the second byte of the number field. In little-endian order 256 is
// stored as 00 01, so the field must be read as 16 bits.
inline constexpr uint16_t S_SERVER_GETFILE = 256;
inline constexpr uint16_t C_SERVER_PUTFILE = 257;
inline constexpr uint16_t S_SPELLING_GET = 262;
inline constexpr uint16_t C_SPELLING_EDIT_START = 263;
inline constexpr uint16_t S_SPELLING_EDIT_START = 264;
inline constexpr uint16_t C_SPELLING_SAVE = 265;
inline constexpr uint16_t C_SPELLING_ADD_WORDS = 267;
inline constexpr uint16_t C_SPELLING_REFRESH = 269;
inline constexpr uint16_t C_CONV_RESUME = 275;
inline constexpr uint16_t S_CONV_PAUSED = 276;
// From here through 1277 the values belong to C_ names only.
inline constexpr uint16_t C_REQFILELIST = 1005;
inline constexpr uint16_t C_REQFILEDESC = 1009;
inline constexpr uint16_t C_DATAFILE_OPEN = 1017;
inline constexpr uint16_t C_RECORD_HEADER = 1023;
inline constexpr uint16_t C_FMTFILE_OPEN = 1031;
inline constexpr uint16_t C_FORMAT_OPEN = 1035;
inline constexpr uint16_t C_REQFORMATLIST = 1039;
inline constexpr uint16_t C_REQFORMATDESC = 1041;
inline constexpr uint16_t C_ORDER_DATABASE = 1043;
inline constexpr uint16_t C_SEQUENCE_BUILD_ONEFIELD = 1045;
inline constexpr uint16_t C_BITMAP_BASESET = 1049;
inline constexpr uint16_t C_BITMAP_NEWCOPY = 1051;
inline constexpr uint16_t C_BITMAP_DATA = 1053;
inline constexpr uint16_t C_BITMAP_SELECT = 1055;
inline constexpr uint16_t C_RECORD_SAVE = 1065;
inline constexpr uint16_t C_PRINTDATA_GET = 1075;
inline constexpr uint16_t C_PROFILE_LOAD = 1077;
inline constexpr uint16_t C_PROFILE_LIST = 1079;
inline constexpr uint16_t C_INIDATA_GET = 1087;
inline constexpr uint16_t C_IMAGE_GET_HEADER = 1089;
inline constexpr uint16_t C_FORMAT_SAVE = 1115;
inline constexpr uint16_t C_FORMAT_CREATE = 1117;
inline constexpr uint16_t C_PROFILE_GET = 1133;
inline constexpr uint16_t C_INIDATA_GETNEXTNAME = 1149;
inline constexpr uint16_t C_ADJUST_INDEXING = 1151;
inline constexpr uint16_t C_PURGE_DELETED_FIELDS = 1153;
inline constexpr uint16_t C_DATABASE_OPEN = 1163;
inline constexpr uint16_t C_BITMAP_SEARCH = 1165;
inline constexpr uint16_t C_SEQUENCE_BUILD = 1169;
inline constexpr uint16_t C_IMAGE_CREATE = 1177;
// BuildObjectOpenCommand compares against this value: with it the word after the data file is 1,
// with another number 0.
inline constexpr uint16_t C_IMAGE_OPEN = 1183;
inline constexpr uint16_t C_UPGRADE_IMAGE_FORMAT = 1185;
inline constexpr uint16_t C_MACRO_LIST = 1187;
inline constexpr uint16_t C_MACRO_EDIT_START = 1191;
inline constexpr uint16_t C_LOCKBYTES_OPEN = 1195;
inline constexpr uint16_t C_LOCKBYTES_CREATE = 1199;
inline constexpr uint16_t C_VALIDATION_OPEN = 1205;
inline constexpr uint16_t C_PROFILE_START_EDITING = 1215;
inline constexpr uint16_t C_START_ENCRYPTION = 1219;
inline constexpr uint16_t C_REBUILDFIL_START = 1221;
inline constexpr uint16_t C_REBUILDFIL_STARTPASS1 = 1223;
inline constexpr uint16_t C_REBUILDFRM = 1233;
inline constexpr uint16_t C_SEQUENCE_BUILD_CUSTOM = 1235;
inline constexpr uint16_t C_DEDUPLICATE = 1237;
inline constexpr uint16_t C_DOWNLOAD_START = 1241;
inline constexpr uint16_t C_SERVER_MANAGEMENT = 1253;
inline constexpr uint16_t C_MACRO_RENAME = 1259;
inline constexpr uint16_t C_SPELLING_GET = 1261;
inline constexpr uint16_t C_INDEX_FINDNEXT = 1277;
// The 9000s hold names of both directions, so the range alone does not tell who sends a message.
inline constexpr uint16_t S_END = 9002;
inline constexpr uint16_t S_FAIL = 9004;
inline constexpr uint16_t S_FINAL_STRING = 9010;
inline constexpr uint16_t S_FINAL_SEQUENCE_DATA = 9046;
inline constexpr uint16_t S_FINAL_BITMAP_DATA = 9050;
inline constexpr uint16_t S_FINAL_RECORD_SAVE = 9066;
inline constexpr uint16_t S_PRINTDATA = 9076;
inline constexpr uint16_t S_INIDATA = 9088;
inline constexpr uint16_t C_CONV_CLOSE = 9097;
inline constexpr uint16_t C_CONV_CANCEL = 9099;
inline constexpr uint16_t S_FORMAT_SAVE = 9116;
inline constexpr uint16_t C_PROFILE_MAKE_CURRENT = 9129;
// Goes with C_PROFILE_GET, 1133: the thousands change, the last three digits go up by one.
inline constexpr uint16_t S_PROFILE_GET = 9134;
inline constexpr uint16_t C_MACRO_SAVE = 9193;
// The command C_LOCKBYTES_SAVE is 203, below 1000, while its reply is in the 9000s. The range of a
// command does not give the range of its reply.
inline constexpr uint16_t S_LOCKBYTES_SAVE = 9204;
inline constexpr uint16_t S_REBUILDFIL_ENDPASS1 = 9224;
inline constexpr uint16_t S_REBUILDFRM = 9234;
inline constexpr uint16_t S_INDEX_FINDNEXT = 9278;
inline constexpr uint16_t S_GOODBYE = 9998;
// The largest value here. It is well below 32767, so the signed 16-bit reading in MessageName
// leaves the constants of this header unchanged; 65535, by contrast, would be read as -1.
inline constexpr uint16_t C_GOODBYE = 9999;

// Registered by the engine but left out of the name table: the log shows
// it as "[1167]".
inline constexpr uint16_t C_SEQUENCE_CUSTOM_REFRESH = 1167;

// Pairs a value with its text. The row does not own the text, so the pointer has to stay valid for
// as long as the table is in use.
struct MessageNameRow {
  uint16_t number;
  const char* name;
};

// The rows of the name table in number order.
const MessageNameRow* MessageNameTable(size_t* count);

// The name of the number (read as a signed 16-bit value), or "[%d]" with the
// number for one the table does not hold. The formatted text lives in a
// buffer of the calling thread that the next such call reuses.
const char* MessageName(int number);

}  // namespace norvane::wire
