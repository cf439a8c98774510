// Lexer, printer and builder of the flat token model. The lexer follows
// rustc's own lexer rule for rule (number shapes, lifetime versus character
// literal, raw string delimiters, literal escapes), then reshapes its tokens
// the way the compiler hands them to procedural macros.
#include "tokens.h"

#include <cstddef>

namespace vorn {
namespace {

// Inclusive range of Unicode code points.
struct code_range {
  std::uint32_t lo;
  std::uint32_t hi;
};

// Non-ASCII XID_Start and the code points that are XID_Continue but not
// XID_Start (Unicode 14), sorted; ASCII is decided by hand.
constexpr code_range xid_start_ranges[] = {
    {0xaa, 0xaa},       {0xb5, 0xb5},       {0xba, 0xba},       {0xc0, 0xd6},
    {0xd8, 0xf6},       {0xf8, 0x2c1},      {0x2c6, 0x2d1},     {0x2e0, 0x2e4},
    {0x2ec, 0x2ec},     {0x2ee, 0x2ee},     {0x370, 0x374},     {0x376, 0x377},
    {0x37b, 0x37d},     {0x37f, 0x37f},     {0x386, 0x386},     {0x388, 0x38a},
    {0x38c, 0x38c},     {0x38e, 0x3a1},     {0x3a3, 0x3f5},     {0x3f7, 0x481},
    {0x48a, 0x52f},     {0x531, 0x556},     {0x559, 0x559},     {0x560, 0x588},
    {0x5d0, 0x5ea},     {0x5ef, 0x5f2},     {0x620, 0x64a},     {0x66e, 0x66f},
    {0x671, 0x6d3},     {0x6d5, 0x6d5},     {0x6e5, 0x6e6},     {0x6ee, 0x6ef},
    {0x6fa, 0x6fc},     {0x6ff, 0x6ff},     {0x710, 0x710},     {0x712, 0x72f},
    {0x74d, 0x7a5},     {0x7b1, 0x7b1},     {0x7ca, 0x7ea},     {0x7f4, 0x7f5},
    {0x7fa, 0x7fa},     {0x800, 0x815},     {0x81a, 0x81a},     {0x824, 0x824},
    {0x828, 0x828},     {0x840, 0x858},     {0x860, 0x86a},     {0x870, 0x887},
    {0x889, 0x88e},     {0x8a0, 0x8c9},     {0x904, 0x939},     {0x93d, 0x93d},
    {0x950, 0x950},     {0x958, 0x961},     {0x971, 0x980},     {0x985, 0x98c},
    {0x98f, 0x990},     {0x993, 0x9a8},     {0x9aa, 0x9b0},     {0x9b2, 0x9b2},
    {0x9b6, 0x9b9},     {0x9bd, 0x9bd},     {0x9ce, 0x9ce},     {0x9dc, 0x9dd},
    {0x9df, 0x9e1},     {0x9f0, 0x9f1},     {0x9fc, 0x9fc},     {0xa05, 0xa0a},
    {0xa0f, 0xa10},     {0xa13, 0xa28},     {0xa2a, 0xa30},     {0xa32, 0xa33},
    {0xa35, 0xa36},     {0xa38, 0xa39},     {0xa59, 0xa5c},     {0xa5e, 0xa5e},
    {0xa72, 0xa74},     {0xa85, 0xa8d},     {0xa8f, 0xa91},     {0xa93, 0xaa8},
    {0xaaa, 0xab0},     {0xab2, 0xab3},     {0xab5, 0xab9},     {0xabd, 0xabd},
    {0xad0, 0xad0},     {0xae0, 0xae1},     {0xaf9, 0xaf9},     {0xb05, 0xb0c},
    {0xb0f, 0xb10},     {0xb13, 0xb28},     {0xb2a, 0xb30},     {0xb32, 0xb33},
    {0xb35, 0xb39},     {0xb3d, 0xb3d},     {0xb5c, 0xb5d},     {0xb5f, 0xb61},
    {0xb71, 0xb71},     {0xb83, 0xb83},     {0xb85, 0xb8a},     {0xb8e, 0xb90},
    {0xb92, 0xb95},     {0xb99, 0xb9a},     {0xb9c, 0xb9c},     {0xb9e, 0xb9f},
    {0xba3, 0xba4},     {0xba8, 0xbaa},     {0xbae, 0xbb9},     {0xbd0, 0xbd0},
    {0xc05, 0xc0c},     {0xc0e, 0xc10},     {0xc12, 0xc28},     {0xc2a, 0xc39},
    {0xc3d, 0xc3d},     {0xc58, 0xc5a},     {0xc5d, 0xc5d},     {0xc60, 0xc61},
    {0xc80, 0xc80},     {0xc85, 0xc8c},     {0xc8e, 0xc90},     {0xc92, 0xca8},
    {0xcaa, 0xcb3},     {0xcb5, 0xcb9},     {0xcbd, 0xcbd},     {0xcdd, 0xcde},
    {0xce0, 0xce1},     {0xcf1, 0xcf2},     {0xd04, 0xd0c},     {0xd0e, 0xd10},
    {0xd12, 0xd3a},     {0xd3d, 0xd3d},     {0xd4e, 0xd4e},     {0xd54, 0xd56},
    {0xd5f, 0xd61},     {0xd7a, 0xd7f},     {0xd85, 0xd96},     {0xd9a, 0xdb1},
    {0xdb3, 0xdbb},     {0xdbd, 0xdbd},     {0xdc0, 0xdc6},     {0xe01, 0xe30},
    {0xe32, 0xe32},     {0xe40, 0xe46},     {0xe81, 0xe82},     {0xe84, 0xe84},
    {0xe86, 0xe8a},     {0xe8c, 0xea3},     {0xea5, 0xea5},     {0xea7, 0xeb0},
    {0xeb2, 0xeb2},     {0xebd, 0xebd},     {0xec0, 0xec4},     {0xec6, 0xec6},
    {0xedc, 0xedf},     {0xf00, 0xf00},     {0xf40, 0xf47},     {0xf49, 0xf6c},
    {0xf88, 0xf8c},     {0x1000, 0x102a},   {0x103f, 0x103f},   {0x1050, 0x1055},
    {0x105a, 0x105d},   {0x1061, 0x1061},   {0x1065, 0x1066},   {0x106e, 0x1070},
    {0x1075, 0x1081},   {0x108e, 0x108e},   {0x10a0, 0x10c5},   {0x10c7, 0x10c7},
    {0x10cd, 0x10cd},   {0x10d0, 0x10fa},   {0x10fc, 0x1248},   {0x124a, 0x124d},
    {0x1250, 0x1256},   {0x1258, 0x1258},   {0x125a, 0x125d},   {0x1260, 0x1288},
    {0x128a, 0x128d},   {0x1290, 0x12b0},   {0x12b2, 0x12b5},   {0x12b8, 0x12be},
    {0x12c0, 0x12c0},   {0x12c2, 0x12c5},   {0x12c8, 0x12d6},   {0x12d8, 0x1310},
    {0x1312, 0x1315},   {0x1318, 0x135a},   {0x1380, 0x138f},   {0x13a0, 0x13f5},
    {0x13f8, 0x13fd},   {0x1401, 0x166c},   {0x166f, 0x167f},   {0x1681, 0x169a},
    {0x16a0, 0x16ea},   {0x16ee, 0x16f8},   {0x1700, 0x1711},   {0x171f, 0x1731},
    {0x1740, 0x1751},   {0x1760, 0x176c},   {0x176e, 0x1770},   {0x1780, 0x17b3},
    {0x17d7, 0x17d7},   {0x17dc, 0x17dc},   {0x1820, 0x1878},   {0x1880, 0x18a8},
    {0x18aa, 0x18aa},   {0x18b0, 0x18f5},   {0x1900, 0x191e},   {0x1950, 0x196d},
    {0x1970, 0x1974},   {0x1980, 0x19ab},   {0x19b0, 0x19c9},   {0x1a00, 0x1a16},
    {0x1a20, 0x1a54},   {0x1aa7, 0x1aa7},   {0x1b05, 0x1b33},   {0x1b45, 0x1b4c},
    {0x1b83, 0x1ba0},   {0x1bae, 0x1baf},   {0x1bba, 0x1be5},   {0x1c00, 0x1c23},
    {0x1c4d, 0x1c4f},   {0x1c5a, 0x1c7d},   {0x1c80, 0x1c88},   {0x1c90, 0x1cba},
    {0x1cbd, 0x1cbf},   {0x1ce9, 0x1cec},   {0x1cee, 0x1cf3},   {0x1cf5, 0x1cf6},
    {0x1cfa, 0x1cfa},   {0x1d00, 0x1dbf},   {0x1e00, 0x1f15},   {0x1f18, 0x1f1d},
    {0x1f20, 0x1f45},   {0x1f48, 0x1f4d},   {0x1f50, 0x1f57},   {0x1f59, 0x1f59},
    {0x1f5b, 0x1f5b},   {0x1f5d, 0x1f5d},   {0x1f5f, 0x1f7d},   {0x1f80, 0x1fb4},
    {0x1fb6, 0x1fbc},   {0x1fbe, 0x1fbe},   {0x1fc2, 0x1fc4},   {0x1fc6, 0x1fcc},
    {0x1fd0, 0x1fd3},   {0x1fd6, 0x1fdb},   {0x1fe0, 0x1fec},   {0x1ff2, 0x1ff4},
    {0x1ff6, 0x1ffc},   {0x2071, 0x2071},   {0x207f, 0x207f},   {0x2090, 0x209c},
    {0x2102, 0x2102},   {0x2107, 0x2107},   {0x210a, 0x2113},   {0x2115, 0x2115},
    {0x2118, 0x211d},   {0x2124, 0x2124},   {0x2126, 0x2126},   {0x2128, 0x2128},
    {0x212a, 0x2139},   {0x213c, 0x213f},   {0x2145, 0x2149},   {0x214e, 0x214e},
    {0x2160, 0x2188},   {0x2c00, 0x2ce4},   {0x2ceb, 0x2cee},   {0x2cf2, 0x2cf3},
    {0x2d00, 0x2d25},   {0x2d27, 0x2d27},   {0x2d2d, 0x2d2d},   {0x2d30, 0x2d67},
    {0x2d6f, 0x2d6f},   {0x2d80, 0x2d96},   {0x2da0, 0x2da6},   {0x2da8, 0x2dae},
    {0x2db0, 0x2db6},   {0x2db8, 0x2dbe},   {0x2dc0, 0x2dc6},   {0x2dc8, 0x2dce},
    {0x2dd0, 0x2dd6},   {0x2dd8, 0x2dde},   {0x3005, 0x3007},   {0x3021, 0x3029},
    {0x3031, 0x3035},   {0x3038, 0x303c},   {0x3041, 0x3096},   {0x309d, 0x309f},
    {0x30a1, 0x30fa},   {0x30fc, 0x30ff},   {0x3105, 0x312f},   {0x3131, 0x318e},
    {0x31a0, 0x31bf},   {0x31f0, 0x31ff},   {0x3400, 0x4dbf},   {0x4e00, 0xa48c},
    {0xa4d0, 0xa4fd},   {0xa500, 0xa60c},   {0xa610, 0xa61f},   {0xa62a, 0xa62b},
    {0xa640, 0xa66e},   {0xa67f, 0xa69d},   {0xa6a0, 0xa6ef},   {0xa717, 0xa71f},
    {0xa722, 0xa788},   {0xa78b, 0xa7ca},   {0xa7d0, 0xa7d1},   {0xa7d3, 0xa7d3},
    {0xa7d5, 0xa7d9},   {0xa7f2, 0xa801},   {0xa803, 0xa805},   {0xa807, 0xa80a},
    {0xa80c, 0xa822},   {0xa840, 0xa873},   {0xa882, 0xa8b3},   {0xa8f2, 0xa8f7},
    {0xa8fb, 0xa8fb},   {0xa8fd, 0xa8fe},   {0xa90a, 0xa925},   {0xa930, 0xa946},
    {0xa960, 0xa97c},   {0xa984, 0xa9b2},   {0xa9cf, 0xa9cf},   {0xa9e0, 0xa9e4},
    {0xa9e6, 0xa9ef},   {0xa9fa, 0xa9fe},   {0xaa00, 0xaa28},   {0xaa40, 0xaa42},
    {0xaa44, 0xaa4b},   {0xaa60, 0xaa76},   {0xaa7a, 0xaa7a},   {0xaa7e, 0xaaaf},
    {0xaab1, 0xaab1},   {0xaab5, 0xaab6},   {0xaab9, 0xaabd},   {0xaac0, 0xaac0},
    {0xaac2, 0xaac2},   {0xaadb, 0xaadd},   {0xaae0, 0xaaea},   {0xaaf2, 0xaaf4},
    {0xab01, 0xab06},   {0xab09, 0xab0e},   {0xab11, 0xab16},   {0xab20, 0xab26},
    {0xab28, 0xab2e},   {0xab30, 0xab5a},   {0xab5c, 0xab69},   {0xab70, 0xabe2},
    {0xac00, 0xd7a3},   {0xd7b0, 0xd7c6},   {0xd7cb, 0xd7fb},   {0xf900, 0xfa6d},
    {0xfa70, 0xfad9},   {0xfb00, 0xfb06},   {0xfb13, 0xfb17},   {0xfb1d, 0xfb1d},
    {0xfb1f, 0xfb28},   {0xfb2a, 0xfb36},   {0xfb38, 0xfb3c},   {0xfb3e, 0xfb3e},
    {0xfb40, 0xfb41},   {0xfb43, 0xfb44},   {0xfb46, 0xfbb1},   {0xfbd3, 0xfc5d},
    {0xfc64, 0xfd3d},   {0xfd50, 0xfd8f},   {0xfd92, 0xfdc7},   {0xfdf0, 0xfdf9},
    {0xfe71, 0xfe71},   {0xfe73, 0xfe73},   {0xfe77, 0xfe77},   {0xfe79, 0xfe79},
    {0xfe7b, 0xfe7b},   {0xfe7d, 0xfe7d},   {0xfe7f, 0xfefc},   {0xff21, 0xff3a},
    {0xff41, 0xff5a},   {0xff66, 0xff9d},   {0xffa0, 0xffbe},   {0xffc2, 0xffc7},
    {0xffca, 0xffcf},   {0xffd2, 0xffd7},   {0xffda, 0xffdc},   {0x10000, 0x1000b},
    {0x1000d, 0x10026}, {0x10028, 0x1003a}, {0x1003c, 0x1003d}, {0x1003f, 0x1004d},
    {0x10050, 0x1005d}, {0x10080, 0x100fa}, {0x10140, 0x10174}, {0x10280, 0x1029c},
    {0x102a0, 0x102d0}, {0x10300, 0x1031f}, {0x1032d, 0x1034a}, {0x10350, 0x10375},
    {0x10380, 0x1039d}, {0x103a0, 0x103c3}, {0x103c8, 0x103cf}, {0x103d1, 0x103d5},
    {0x10400, 0x1049d}, {0x104b0, 0x104d3}, {0x104d8, 0x104fb}, {0x10500, 0x10527},
    {0x10530, 0x10563}, {0x10570, 0x1057a}, {0x1057c, 0x1058a}, {0x1058c, 0x10592},
    {0x10594, 0x10595}, {0x10597, 0x105a1}, {0x105a3, 0x105b1}, {0x105b3, 0x105b9},
    {0x105bb, 0x105bc}, {0x10600, 0x10736}, {0x10740, 0x10755}, {0x10760, 0x10767},
    {0x10780, 0x10785}, {0x10787, 0x107b0}, {0x107b2, 0x107ba}, {0x10800, 0x10805},
    {0x10808, 0x10808}, {0x1080a, 0x10835}, {0x10837, 0x10838}, {0x1083c, 0x1083c},
    {0x1083f, 0x10855}, {0x10860, 0x10876}, {0x10880, 0x1089e}, {0x108e0, 0x108f2},
    {0x108f4, 0x108f5}, {0x10900, 0x10915}, {0x10920, 0x10939}, {0x10980, 0x109b7},
    {0x109be, 0x109bf}, {0x10a00, 0x10a00}, {0x10a10, 0x10a13}, {0x10a15, 0x10a17},
    {0x10a19, 0x10a35}, {0x10a60, 0x10a7c}, {0x10a80, 0x10a9c}, {0x10ac0, 0x10ac7},
    {0x10ac9, 0x10ae4}, {0x10b00, 0x10b35}, {0x10b40, 0x10b55}, {0x10b60, 0x10b72},
    {0x10b80, 0x10b91}, {0x10c00, 0x10c48}, {0x10c80, 0x10cb2}, {0x10cc0, 0x10cf2},
    {0x10d00, 0x10d23}, {0x10e80, 0x10ea9}, {0x10eb0, 0x10eb1}, {0x10f00, 0x10f1c},
    {0x10f27, 0x10f27}, {0x10f30, 0x10f45}, {0x10f70, 0x10f81}, {0x10fb0, 0x10fc4},
    {0x10fe0, 0x10ff6}, {0x11003, 0x11037}, {0x11071, 0x11072}, {0x11075, 0x11075},
    {0x11083, 0x110af}, {0x110d0, 0x110e8}, {0x11103, 0x11126}, {0x11144, 0x11144},
    {0x11147, 0x11147}, {0x11150, 0x11172}, {0x11176, 0x11176}, {0x11183, 0x111b2},
    {0x111c1, 0x111c4}, {0x111da, 0x111da}, {0x111dc, 0x111dc}, {0x11200, 0x11211},
    {0x11213, 0x1122b}, {0x11280, 0x11286}, {0x11288, 0x11288}, {0x1128a, 0x1128d},
    {0x1128f, 0x1129d}, {0x1129f, 0x112a8}, {0x112b0, 0x112de}, {0x11305, 0x1130c},
    {0x1130f, 0x11310}, {0x11313, 0x11328}, {0x1132a, 0x11330}, {0x11332, 0x11333},
    {0x11335, 0x11339}, {0x1133d, 0x1133d}, {0x11350, 0x11350}, {0x1135d, 0x11361},
    {0x11400, 0x11434}, {0x11447, 0x1144a}, {0x1145f, 0x11461}, {0x11480, 0x114af},
    {0x114c4, 0x114c5}, {0x114c7, 0x114c7}, {0x11580, 0x115ae}, {0x115d8, 0x115db},
    {0x11600, 0x1162f}, {0x11644, 0x11644}, {0x11680, 0x116aa}, {0x116b8, 0x116b8},
    {0x11700, 0x1171a}, {0x11740, 0x11746}, {0x11800, 0x1182b}, {0x118a0, 0x118df},
    {0x118ff, 0x11906}, {0x11909, 0x11909}, {0x1190c, 0x11913}, {0x11915, 0x11916},
    {0x11918, 0x1192f}, {0x1193f, 0x1193f}, {0x11941, 0x11941}, {0x119a0, 0x119a7},
    {0x119aa, 0x119d0}, {0x119e1, 0x119e1}, {0x119e3, 0x119e3}, {0x11a00, 0x11a00},
    {0x11a0b, 0x11a32}, {0x11a3a, 0x11a3a}, {0x11a50, 0x11a50}, {0x11a5c, 0x11a89},
    {0x11a9d, 0x11a9d}, {0x11ab0, 0x11af8}, {0x11c00, 0x11c08}, {0x11c0a, 0x11c2e},
    {0x11c40, 0x11c40}, {0x11c72, 0x11c8f}, {0x11d00, 0x11d06}, {0x11d08, 0x11d09},
    {0x11d0b, 0x11d30}, {0x11d46, 0x11d46}, {0x11d60, 0x11d65}, {0x11d67, 0x11d68},
    {0x11d6a, 0x11d89}, {0x11d98, 0x11d98}, {0x11ee0, 0x11ef2}, {0x11fb0, 0x11fb0},
    {0x12000, 0x12399}, {0x12400, 0x1246e}, {0x12480, 0x12543}, {0x12f90, 0x12ff0},
    {0x13000, 0x1342e}, {0x14400, 0x14646}, {0x16800, 0x16a38}, {0x16a40, 0x16a5e},
    {0x16a70, 0x16abe}, {0x16ad0, 0x16aed}, {0x16b00, 0x16b2f}, {0x16b40, 0x16b43},
    {0x16b63, 0x16b77}, {0x16b7d, 0x16b8f}, {0x16e40, 0x16e7f}, {0x16f00, 0x16f4a},
    {0x16f50, 0x16f50}, {0x16f93, 0x16f9f}, {0x16fe0, 0x16fe1}, {0x16fe3, 0x16fe3},
    {0x17000, 0x187f7}, {0x18800, 0x18cd5}, {0x18d00, 0x18d08}, {0x1aff0, 0x1aff3},
    {0x1aff5, 0x1affb}, {0x1affd, 0x1affe}, {0x1b000, 0x1b122}, {0x1b150, 0x1b152},
    {0x1b164, 0x1b167}, {0x1b170, 0x1b2fb}, {0x1bc00, 0x1bc6a}, {0x1bc70, 0x1bc7c},
    {0x1bc80, 0x1bc88}, {0x1bc90, 0x1bc99}, {0x1d400, 0x1d454}, {0x1d456, 0x1d49c},
    {0x1d49e, 0x1d49f}, {0x1d4a2, 0x1d4a2}, {0x1d4a5, 0x1d4a6}, {0x1d4a9, 0x1d4ac},
    {0x1d4ae, 0x1d4b9}, {0x1d4bb, 0x1d4bb}, {0x1d4bd, 0x1d4c3}, {0x1d4c5, 0x1d505},
    {0x1d507, 0x1d50a}, {0x1d50d, 0x1d514}, {0x1d516, 0x1d51c}, {0x1d51e, 0x1d539},
    {0x1d53b, 0x1d53e}, {0x1d540, 0x1d544}, {0x1d546, 0x1d546}, {0x1d54a, 0x1d550},
    {0x1d552, 0x1d6a5}, {0x1d6a8, 0x1d6c0}, {0x1d6c2, 0x1d6da}, {0x1d6dc, 0x1d6fa},
    {0x1d6fc, 0x1d714}, {0x1d716, 0x1d734}, {0x1d736, 0x1d74e}, {0x1d750, 0x1d76e},
    {0x1d770, 0x1d788}, {0x1d78a, 0x1d7a8}, {0x1d7aa, 0x1d7c2}, {0x1d7c4, 0x1d7cb},
    {0x1df00, 0x1df1e}, {0x1e100, 0x1e12c}, {0x1e137, 0x1e13d}, {0x1e14e, 0x1e14e},
    {0x1e290, 0x1e2ad}, {0x1e2c0, 0x1e2eb}, {0x1e7e0, 0x1e7e6}, {0x1e7e8, 0x1e7eb},
    {0x1e7ed, 0x1e7ee}, {0x1e7f0, 0x1e7fe}, {0x1e800, 0x1e8c4}, {0x1e900, 0x1e943},
    {0x1e94b, 0x1e94b}, {0x1ee00, 0x1ee03}, {0x1ee05, 0x1ee1f}, {0x1ee21, 0x1ee22},
    {0x1ee24, 0x1ee24}, {0x1ee27, 0x1ee27}, {0x1ee29, 0x1ee32}, {0x1ee34, 0x1ee37},
    {0x1ee39, 0x1ee39}, {0x1ee3b, 0x1ee3b}, {0x1ee42, 0x1ee42}, {0x1ee47, 0x1ee47},
    {0x1ee49, 0x1ee49}, {0x1ee4b, 0x1ee4b}, {0x1ee4d, 0x1ee4f}, {0x1ee51, 0x1ee52},
    {0x1ee54, 0x1ee54}, {0x1ee57, 0x1ee57}, {0x1ee59, 0x1ee59}, {0x1ee5b, 0x1ee5b},
    {0x1ee5d, 0x1ee5d}, {0x1ee5f, 0x1ee5f}, {0x1ee61, 0x1ee62}, {0x1ee64, 0x1ee64},
    {0x1ee67, 0x1ee6a}, {0x1ee6c, 0x1ee72}, {0x1ee74, 0x1ee77}, {0x1ee79, 0x1ee7c},
    {0x1ee7e, 0x1ee7e}, {0x1ee80, 0x1ee89}, {0x1ee8b, 0x1ee9b}, {0x1eea1, 0x1eea3},
    {0x1eea5, 0x1eea9}, {0x1eeab, 0x1eebb}, {0x20000, 0x2a6df}, {0x2a700, 0x2b738},
    {0x2b740, 0x2b81d}, {0x2b820, 0x2cea1}, {0x2ceb0, 0x2ebe0}, {0x2f800, 0x2fa1d},
    {0x30000, 0x3134a},
};
// Code points that may stand inside an identifier but not begin it, such as 0x300. The table
// repeats nothing from xid_start_ranges, so is_id_continue has to search both. A range added here
// must keep the ascending order without overlap, since in_ranges bisects.
constexpr code_range xid_continue_only_ranges[] = {
    {0xb7, 0xb7},       {0x300, 0x36f},     {0x387, 0x387},     {0x483, 0x487},
    {0x591, 0x5bd},     {0x5bf, 0x5bf},     {0x5c1, 0x5c2},     {0x5c4, 0x5c5},
    {0x5c7, 0x5c7},     {0x610, 0x61a},     {0x64b, 0x669},     {0x670, 0x670},
    {0x6d6, 0x6dc},     {0x6df, 0x6e4},     {0x6e7, 0x6e8},     {0x6ea, 0x6ed},
    {0x6f0, 0x6f9},     {0x711, 0x711},     {0x730, 0x74a},     {0x7a6, 0x7b0},
    {0x7c0, 0x7c9},     {0x7eb, 0x7f3},     {0x7fd, 0x7fd},     {0x816, 0x819},
    {0x81b, 0x823},     {0x825, 0x827},     {0x829, 0x82d},     {0x859, 0x85b},
    {0x898, 0x89f},     {0x8ca, 0x8e1},     {0x8e3, 0x903},     {0x93a, 0x93c},
    {0x93e, 0x94f},     {0x951, 0x957},     {0x962, 0x963},     {0x966, 0x96f},
    {0x981, 0x983},     {0x9bc, 0x9bc},     {0x9be, 0x9c4},     {0x9c7, 0x9c8},
    {0x9cb, 0x9cd},     {0x9d7, 0x9d7},     {0x9e2, 0x9e3},     {0x9e6, 0x9ef},
    {0x9fe, 0x9fe},     {0xa01, 0xa03},     {0xa3c, 0xa3c},     {0xa3e, 0xa42},
    {0xa47, 0xa48},     {0xa4b, 0xa4d},     {0xa51, 0xa51},     {0xa66, 0xa71},
    {0xa75, 0xa75},     {0xa81, 0xa83},     {0xabc, 0xabc},     {0xabe, 0xac5},
    {0xac7, 0xac9},     {0xacb, 0xacd},     {0xae2, 0xae3},     {0xae6, 0xaef},
    {0xafa, 0xaff},     {0xb01, 0xb03},     {0xb3c, 0xb3c},     {0xb3e, 0xb44},
    {0xb47, 0xb48},     {0xb4b, 0xb4d},     {0xb55, 0xb57},     {0xb62, 0xb63},
    {0xb66, 0xb6f},     {0xb82, 0xb82},     {0xbbe, 0xbc2},     {0xbc6, 0xbc8},
    {0xbca, 0xbcd},     {0xbd7, 0xbd7},     {0xbe6, 0xbef},     {0xc00, 0xc04},
    {0xc3c, 0xc3c},     {0xc3e, 0xc44},     {0xc46, 0xc48},     {0xc4a, 0xc4d},
    {0xc55, 0xc56},     {0xc62, 0xc63},     {0xc66, 0xc6f},     {0xc81, 0xc83},
    {0xcbc, 0xcbc},     {0xcbe, 0xcc4},     {0xcc6, 0xcc8},     {0xcca, 0xccd},
    {0xcd5, 0xcd6},     {0xce2, 0xce3},     {0xce6, 0xcef},     {0xd00, 0xd03},
    {0xd3b, 0xd3c},     {0xd3e, 0xd44},     {0xd46, 0xd48},     {0xd4a, 0xd4d},
    {0xd57, 0xd57},     {0xd62, 0xd63},     {0xd66, 0xd6f},     {0xd81, 0xd83},
    {0xdca, 0xdca},     {0xdcf, 0xdd4},     {0xdd6, 0xdd6},     {0xdd8, 0xddf},
    {0xde6, 0xdef},     {0xdf2, 0xdf3},     {0xe31, 0xe31},     {0xe33, 0xe3a},
    {0xe47, 0xe4e},     {0xe50, 0xe59},     {0xeb1, 0xeb1},     {0xeb3, 0xebc},
    {0xec8, 0xecd},     {0xed0, 0xed9},     {0xf18, 0xf19},     {0xf20, 0xf29},
    {0xf35, 0xf35},     {0xf37, 0xf37},     {0xf39, 0xf39},     {0xf3e, 0xf3f},
    {0xf71, 0xf84},     {0xf86, 0xf87},     {0xf8d, 0xf97},     {0xf99, 0xfbc},
    {0xfc6, 0xfc6},     {0x102b, 0x103e},   {0x1040, 0x1049},   {0x1056, 0x1059},
    {0x105e, 0x1060},   {0x1062, 0x1064},   {0x1067, 0x106d},   {0x1071, 0x1074},
    {0x1082, 0x108d},   {0x108f, 0x109d},   {0x135d, 0x135f},   {0x1369, 0x1371},
    {0x1712, 0x1715},   {0x1732, 0x1734},   {0x1752, 0x1753},   {0x1772, 0x1773},
    {0x17b4, 0x17d3},   {0x17dd, 0x17dd},   {0x17e0, 0x17e9},   {0x180b, 0x180d},
    {0x180f, 0x1819},   {0x18a9, 0x18a9},   {0x1920, 0x192b},   {0x1930, 0x193b},
    {0x1946, 0x194f},   {0x19d0, 0x19da},   {0x1a17, 0x1a1b},   {0x1a55, 0x1a5e},
    {0x1a60, 0x1a7c},   {0x1a7f, 0x1a89},   {0x1a90, 0x1a99},   {0x1ab0, 0x1abd},
    {0x1abf, 0x1ace},   {0x1b00, 0x1b04},   {0x1b34, 0x1b44},   {0x1b50, 0x1b59},
    {0x1b6b, 0x1b73},   {0x1b80, 0x1b82},   {0x1ba1, 0x1bad},   {0x1bb0, 0x1bb9},
    {0x1be6, 0x1bf3},   {0x1c24, 0x1c37},   {0x1c40, 0x1c49},   {0x1c50, 0x1c59},
    {0x1cd0, 0x1cd2},   {0x1cd4, 0x1ce8},   {0x1ced, 0x1ced},   {0x1cf4, 0x1cf4},
    {0x1cf7, 0x1cf9},   {0x1dc0, 0x1dff},   {0x203f, 0x2040},   {0x2054, 0x2054},
    {0x20d0, 0x20dc},   {0x20e1, 0x20e1},   {0x20e5, 0x20f0},   {0x2cef, 0x2cf1},
    {0x2d7f, 0x2d7f},   {0x2de0, 0x2dff},   {0x302a, 0x302f},   {0x3099, 0x309a},
    {0xa620, 0xa629},   {0xa66f, 0xa66f},   {0xa674, 0xa67d},   {0xa69e, 0xa69f},
    {0xa6f0, 0xa6f1},   {0xa802, 0xa802},   {0xa806, 0xa806},   {0xa80b, 0xa80b},
    {0xa823, 0xa827},   {0xa82c, 0xa82c},   {0xa880, 0xa881},   {0xa8b4, 0xa8c5},
    {0xa8d0, 0xa8d9},   {0xa8e0, 0xa8f1},   {0xa8ff, 0xa909},   {0xa926, 0xa92d},
    {0xa947, 0xa953},   {0xa980, 0xa983},   {0xa9b3, 0xa9c0},   {0xa9d0, 0xa9d9},
    {0xa9e5, 0xa9e5},   {0xa9f0, 0xa9f9},   {0xaa29, 0xaa36},   {0xaa43, 0xaa43},
    {0xaa4c, 0xaa4d},   {0xaa50, 0xaa59},   {0xaa7b, 0xaa7d},   {0xaab0, 0xaab0},
    {0xaab2, 0xaab4},   {0xaab7, 0xaab8},   {0xaabe, 0xaabf},   {0xaac1, 0xaac1},
    {0xaaeb, 0xaaef},   {0xaaf5, 0xaaf6},   {0xabe3, 0xabea},   {0xabec, 0xabed},
    {0xabf0, 0xabf9},   {0xfb1e, 0xfb1e},   {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f},
    {0xfe33, 0xfe34},   {0xfe4d, 0xfe4f},   {0xff10, 0xff19},   {0xff3f, 0xff3f},
    {0xff9e, 0xff9f},   {0x101fd, 0x101fd}, {0x102e0, 0x102e0}, {0x10376, 0x1037a},
    {0x104a0, 0x104a9}, {0x10a01, 0x10a03}, {0x10a05, 0x10a06}, {0x10a0c, 0x10a0f},
    {0x10a38, 0x10a3a}, {0x10a3f, 0x10a3f}, {0x10ae5, 0x10ae6}, {0x10d24, 0x10d27},
    {0x10d30, 0x10d39}, {0x10eab, 0x10eac}, {0x10f46, 0x10f50}, {0x10f82, 0x10f85},
    {0x11000, 0x11002}, {0x11038, 0x11046}, {0x11066, 0x11070}, {0x11073, 0x11074},
    {0x1107f, 0x11082}, {0x110b0, 0x110ba}, {0x110c2, 0x110c2}, {0x110f0, 0x110f9},
    {0x11100, 0x11102}, {0x11127, 0x11134}, {0x11136, 0x1113f}, {0x11145, 0x11146},
    {0x11173, 0x11173}, {0x11180, 0x11182}, {0x111b3, 0x111c0}, {0x111c9, 0x111cc},
    {0x111ce, 0x111d9}, {0x1122c, 0x11237}, {0x1123e, 0x1123e}, {0x112df, 0x112ea},
    {0x112f0, 0x112f9}, {0x11300, 0x11303}, {0x1133b, 0x1133c}, {0x1133e, 0x11344},
    {0x11347, 0x11348}, {0x1134b, 0x1134d}, {0x11357, 0x11357}, {0x11362, 0x11363},
    {0x11366, 0x1136c}, {0x11370, 0x11374}, {0x11435, 0x11446}, {0x11450, 0x11459},
    {0x1145e, 0x1145e}, {0x114b0, 0x114c3}, {0x114d0, 0x114d9}, {0x115af, 0x115b5},
    {0x115b8, 0x115c0}, {0x115dc, 0x115dd}, {0x11630, 0x11640}, {0x11650, 0x11659},
    {0x116ab, 0x116b7}, {0x116c0, 0x116c9}, {0x1171d, 0x1172b}, {0x11730, 0x11739},
    {0x1182c, 0x1183a}, {0x118e0, 0x118e9}, {0x11930, 0x11935}, {0x11937, 0x11938},
    {0x1193b, 0x1193e}, {0x11940, 0x11940}, {0x11942, 0x11943}, {0x11950, 0x11959},
    {0x119d1, 0x119d7}, {0x119da, 0x119e0}, {0x119e4, 0x119e4}, {0x11a01, 0x11a0a},
    {0x11a33, 0x11a39}, {0x11a3b, 0x11a3e}, {0x11a47, 0x11a47}, {0x11a51, 0x11a5b},
    {0x11a8a, 0x11a99}, {0x11c2f, 0x11c36}, {0x11c38, 0x11c3f}, {0x11c50, 0x11c59},
    {0x11c92, 0x11ca7}, {0x11ca9, 0x11cb6}, {0x11d31, 0x11d36}, {0x11d3a, 0x11d3a},
    {0x11d3c, 0x11d3d}, {0x11d3f, 0x11d45}, {0x11d47, 0x11d47}, {0x11d50, 0x11d59},
    {0x11d8a, 0x11d8e}, {0x11d90, 0x11d91}, {0x11d93, 0x11d97}, {0x11da0, 0x11da9},
    {0x11ef3, 0x11ef6}, {0x16a60, 0x16a69}, {0x16ac0, 0x16ac9}, {0x16af0, 0x16af4},
    {0x16b30, 0x16b36}, {0x16b50, 0x16b59}, {0x16f4f, 0x16f4f}, {0x16f51, 0x16f87},
    {0x16f8f, 0x16f92}, {0x16fe4, 0x16fe4}, {0x16ff0, 0x16ff1}, {0x1bc9d, 0x1bc9e},
    {0x1cf00, 0x1cf2d}, {0x1cf30, 0x1cf46}, {0x1d165, 0x1d169}, {0x1d16d, 0x1d172},
    {0x1d17b, 0x1d182}, {0x1d185, 0x1d18b}, {0x1d1aa, 0x1d1ad}, {0x1d242, 0x1d244},
    {0x1d7ce, 0x1d7ff}, {0x1da00, 0x1da36}, {0x1da3b, 0x1da6c}, {0x1da75, 0x1da75},
    {0x1da84, 0x1da84}, {0x1da9b, 0x1da9f}, {0x1daa1, 0x1daaf}, {0x1e000, 0x1e006},
    {0x1e008, 0x1e018}, {0x1e01b, 0x1e021}, {0x1e023, 0x1e024}, {0x1e026, 0x1e02a},
    {0x1e130, 0x1e136}, {0x1e140, 0x1e149}, {0x1e2ae, 0x1e2ae}, {0x1e2ec, 0x1e2f9},
    {0x1e8d0, 0x1e8d6}, {0x1e944, 0x1e94a}, {0x1e950, 0x1e959}, {0x1fbf0, 0x1fbf9},
    {0xe0100, 0xe01ef},
};

// Binary search over the half-open index range [lo, hi). It needs a sorted table without overlaps;
// in an unsorted one a present code point can be missed. For 0xb0 the search narrows to the gap
// between 0xaa and 0xb5, lo meets hi and the result is false. The table length n is deduced from
// the array, so it follows any edit of the table.
template <std::size_t n>
bool in_ranges(const code_range (&table)[n], std::uint32_t cp) {
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (cp < table[mid].lo) {
      hi = mid;
    } else if (cp > table[mid].hi) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Lies above U+10FFFF, so no decoded character can equal it. It is also what the lexer's byte()
// result of -1 becomes when cast to 32 unsigned bits, so the character tests can take either form
// of the end without a separate check.
constexpr std::uint32_t end_of_input = 0xFFFFFFFF;

bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(std::uint32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex_digit accepts; others give meaningless values. Setting bit 0x20
// folds upper case onto lower: 'F' is 0x46, becomes 0x66, which is 'f', and yields 15.
std::uint32_t hex_value(std::uint32_t c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The underscore is accepted here by hand because it is not in XID_Start, though Rust lets an
// identifier begin with it. ASCII is settled without a table search, and the end sentinel is
// turned away before one.
bool is_id_start(std::uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return c != end_of_input && in_ranges(xid_start_ranges, c);
}

bool is_id_continue(std::uint32_t c) {
  if (c < 0x80) return is_id_start(c) || is_digit(c);
  return c != end_of_input &&
         (in_ranges(xid_start_ranges, c) || in_ranges(xid_continue_only_ranges, c));
}

// Pattern_White_Space, the whitespace rustc skips between tokens.
bool is_whitespace(std::uint32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029;
}

// Characters that make a preceding punctuation character joint.
bool is_operator(int c) {
  // Takes an int so that the lexer's -1 for the end of the text falls to the default. Quotes and
  // brackets are absent, so a punctuation character before one of them is alone. The dollar sign
  // is listed, but step() and punct() both treat it apart before relying on this set.
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?': return true;
    default: return false;
  }
}

// Length of the well-formed UTF-8 sequence at `i`, 0 when it is malformed
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Reading past the end gives 0, which is not a continuation byte, so a sequence cut off by the
  // end of the text is found malformed without further bounds tests.
  auto byte = [&](std::size_t k) -> unsigned {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  unsigned b0 = byte(i);
  auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // have a one-byte form. They fall through to the final return of 0, as do stray continuation
  // bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned b1 = byte(i + 1);
    // After 0xE0 a second byte below 0xA0 would encode a value under 0x800, an overlong form.
    // After 0xED one from 0xA0 up would encode a surrogate, 0xD800 to 0xDFFF.
    if (b0 == 0xE0 && b1 < 0xA0) return 0;
    if (b0 == 0xED && b1 >= 0xA0) return 0;
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned b1 = byte(i + 1);
    // After 0xF0 a second byte below 0x90 would encode a value under 0x10000, an overlong form.
    // After 0xF4 one from 0x90 up would pass U+10FFFF.
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 >= 0x90) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// Decodes the code point at `i` of text already known to be valid UTF-8.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t* len) {
  // At the end the length is 0, so a caller that adds it to its offset stays where it is. Loops
  // over code points must therefore stop on the sentinel or on the offset, not count on progress.
  if (i >= s.size()) {
    *len = 0;
    return end_of_input;
  }
  std::uint32_t b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *len = 1;
    return b0;
  }
  std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The shifted mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC. The continuation bytes are
  // read without a bounds check, which is why the text has to pass utf8_length first.
  std::uint32_t cp = b0 & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  *len = n;
  return cp;
}

// The inverse of decode: 0x20AC becomes E2 82 AC. The value is not checked, so the caller must
// pass a real code point and not the end sentinel.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Lower-case hexadecimal without leading zeros. Digits come out lowest first and are then written
// in reverse: 0x200e is collected as e, 0, 0, 2 and appended as 200e. Eight places hold any 32-bit
// value, and the do loop makes zero give one digit instead of none.
void append_hex(std::string& out, std::uint32_t v) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// A character as error messages show it: printable ones as they are,
// others escaped.
std::string shown(std::uint32_t cp) {
  std::string out;
  // This test has to come before append_utf8, which would turn the sentinel into bytes that are
  // not valid UTF-8.
  if (cp == end_of_input) return "end of input";
  if (cp == '\n') return "\\n";
  if (cp == '\t') return "\\t";
  if (cp == '\r') return "\\r";
  if (cp < 0x20 || cp == 0x7F) {
    out = "\\u{";
    append_hex(out, cp);
    out.push_back('}');
    return out;
  }
  append_utf8(out, cp);
  return out;
}

// Code points that `str::escape_debug` writes as `\u{..}`: the controls and
// the common invisible ones. Rust escapes also unassigned and a few other
// rare code points; either form denotes the same string.
bool escaped_in_doc(std::uint32_t c) {
  // Tab, newline and NUL also satisfy this test, but doc() gives them their short escapes before
  // it asks here. A character left out of the list is copied into the literal as it is.
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || (c >= 0xE000 && c <= 0xF8FF) ||
         c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF;
}

// How the body of a quoted literal is checked.
enum class body_kind : std::uint8_t {
  // This kind and the next must hold exactly one code point or one escape; the string kinds may
  // hold any number, none included.
  character,
  byte,
  string,
  byte_string,
  // C strings, raw or not, end at the first NUL for their reader, so check_body refuses a zero
  // however it is spelt.
  c_string,
  // In the raw kinds a backslash is ordinary text and no escape is looked for.
  raw_string,
  raw_byte_string,
  raw_c_string,
};

// C strings are left out on purpose of the rules: they may contain non-ASCII text and unicode
// escapes, which byte literals may not.
bool is_byte_kind(body_kind k) {
  return k == body_kind::byte || k == body_kind::byte_string || k == body_kind::raw_byte_string;
}
bool is_char_kind(body_kind k) { return k == body_kind::character || k == body_kind::byte; }

// Turns one text into a flat token list in a single pass. step() picks a scanner by the character
// at pos_; the scanner either appends tokens to out_, moves pos_ past them and returns true, or
// records an error through fail() and returns false. Groups are not nested objects: a group record
// is followed by its contents, and its size is filled in when the closing delimiter arrives. An
// object serves one run, since run() moves the results out.
class lexer {
 public:
  lexer(std::string_view text, lex_mode mode) : s_(text), mode_(mode) {}

  lex_result run() {
    // Validation comes before any scanning because decode() trusts the lead byte for the length
    // and would read past the end on a cut-off sequence.
    if (check_utf8()) {
      while (pos_ < s_.size() && step()) {
      }
      // Of several groups left open, the innermost is reported, as it is last on the stack. After
      // a failure the stack may also be non-empty, so failed_ is tested first to keep the earlier
      // error.
      if (!failed_ && !open_.empty()) {
        const open_group& g = open_.back();
        fail(std::string("unclosed delimiter `") + g.opener + "`", g.offset);
      }
    }
    lex_result r;
    // The caller gets either the tokens or the error. Tokens gathered before a failure are
    // dropped.
    r.ok = !failed_;
    if (failed_) {
      r.error = std::move(error_);
    } else {
      r.tokens = std::move(out_);
    }
    return r;
  }

 private:
  struct open_group {
    // Index of the group's record in out_. An index is kept instead of a pointer because out_
    // reallocates while the group's contents are appended.
    std::uint32_t record;
    std::size_t offset;
    char opener;
  };

  // Returns -1 past the end, which equals no character, so lookahead of several bytes needs no
  // bounds checks. The cast through unsigned char keeps bytes from 0x80 up positive and so
  // distinct from that -1.
  int byte(std::size_t i) const { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : -1; }
  std::uint32_t cp(std::size_t i, std::size_t* len) const { return decode(s_, i, len); }
  std::uint32_t cp(std::size_t i) const {
    std::size_t len;
    return decode(s_, i, &len);
  }
  std::size_t next(std::size_t i) const {
    std::size_t len;
    decode(s_, i, &len);
    return i + len;
  }
  // Returns the offset of the first code point that cannot continue an identifier. The end of the
  // text counts as one, so the loop stops there although decode() no longer advances.
  std::size_t skip_id_continue(std::size_t i) const {
    for (;;) {
      std::size_t len;
      std::uint32_t c = cp(i, &len);
      if (!is_id_continue(c)) return i;
      i += len;
    }
  }

  bool fail(std::string message, std::size_t offset) {
    failed_ = true;
    error_.message = std::move(message);
    error_.offset = static_cast<std::uint32_t>(offset);
    std::uint32_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_.line = line;
    error_.column = static_cast<std::uint32_t>(offset - line_start + 1);
    return false;
  }

  // Walks by whole sequences, so the offset reported is that of the lead byte of the malformed
  // sequence and not of some byte within it.
  bool check_utf8() {
    for (std::size_t i = 0; i < s_.size();) {
      std::size_t len = utf8_length(s_, i);
      if (len == 0) return fail("invalid UTF-8", i);
      i += len;
    }
    return true;
  }

  // The span is left at the token's default here; mark_as_input numbers the records later if the
  // list is to serve as input.
  void push(token_kind kind, std::string text, spacing sp = spacing::alone) {
    token t;
    t.kind = kind;
    t.space = sp;
    t.text = std::move(text);
    out_.push_back(std::move(t));
  }

  // Source text of a token, with CRLF read as LF as rustc reads files.
  std::string text_of(std::size_t begin, std::size_t end) const {
    // A CR is dropped when an LF follows within the range, so the token's text can be shorter than
    // the source it came from. Offsets for errors must therefore be taken from the source and not
    // from token text.
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      if (s_[i] == '\r' && i + 1 < end && s_[i + 1] == '\n') continue;
      out.push_back(s_[i]);
    }
    return out;
  }

  // An identifier that follows a literal without a blank belongs to it, as in 1u8. Any identifier
  // is taken, known suffix or not; with none there the offset comes back unchanged.
  std::size_t skip_suffix(std::size_t i) const {
    std::size_t len;
    if (!is_id_start(cp(i, &len))) return i;
    return skip_id_continue(i + len);
  }

  // Expects end to lie past the suffix and the contents to have been checked already. Moving pos_
  // here is what lets the literal scanners work on local offsets until they succeed.
  bool literal(std::size_t begin, std::size_t end) {
    push(token_kind::literal, text_of(begin, end));
    pos_ = end;
    return true;
  }

  // One token, comment or run of whitespace at pos_; false on error.
  bool step() {
    std::size_t len;
    std::uint32_t c = cp(pos_, &len);
    if (is_whitespace(c)) {
      pos_ += len;
      return true;
    }
    // The cases come before the general tests below because is_operator accepts the slash and the
    // dollar sign too, and would make plain punctuation of a comment or a placeholder.
    switch (c) {
      case '/':
        if (byte(pos_ + 1) == '/') return line_comment();
        if (byte(pos_ + 1) == '*') return block_comment();
        return punct();
      case '\'': return lifetime_or_char();
      case '"': return quoted(pos_, pos_, body_kind::string);
      case '(':
      case '[':
      case '{': return open(static_cast<char>(c));
      case ')':
      case ']':
      case '}': return close(static_cast<char>(c));
      case '$': return dollar();
      default: break;
    }
    if (is_digit(c)) return number();
    if (is_id_start(c)) return ident_or_prefixed(len);
    if (is_operator(static_cast<int>(c))) return punct();
    std::string what;
    if (c < 0x80) {
      what = shown(c);
    } else {
      what = "\\u{";
      append_hex(what, c);
      what.push_back('}');
    }
    return fail("unknown start of token: " + what, pos_);
  }

  bool punct() {
    char c = s_[pos_];
    int n = byte(pos_ + 1);
    // A comment starts with a slash, which is an operator character, yet it is no token that could
    // join. Without this test a plus sign directly before a comment would be marked joint. In a::b
    // the first colon sees the second and is joint, while the second sees b and is alone.
    bool comment = n == '/' && (byte(pos_ + 2) == '/' || byte(pos_ + 2) == '*');
    // `$` lexes as a placeholder or an error, never as punctuation.
    bool joint = is_operator(n) && n != '$' && !comment;
    push(token_kind::punct, std::string(1, c), joint ? spacing::joint : spacing::alone);
    ++pos_;
    return true;
  }

  bool dollar() {
    // At the end of the text d is -1, whose unsigned form is no digit, so a dollar sign in last
    // place is refused by the digit test.
    int d = byte(pos_ + 1);
    if (mode_ != lex_mode::template_) return fail("unknown start of token: $", pos_);
    if (!is_digit(static_cast<std::uint32_t>(d))) {
      return fail("`$` in a template must be followed by a digit", pos_);
    }
    // One digit means that a template can address pieces 0 to 9. Two digits are refused, since $12
    // would otherwise be read as placeholder 1 followed by the number 2.
    if (is_digit(static_cast<std::uint32_t>(byte(pos_ + 2)))) {
      return fail("template placeholders take one digit", pos_);
    }
    push(token_kind::placeholder, std::string(1, static_cast<char>(d)));
    pos_ += 2;
    return true;
  }

  bool open(char c) {
    delimiter d = c == '('   ? delimiter::parenthesis
                  : c == '[' ? delimiter::bracket
                             : delimiter::brace;
    token t;
    t.kind = token_kind::group;
    t.delim = d;
    // The index must be taken before the record is appended, so that it names the group itself.
    // The record's size is not final until close() writes it.
    open_.push_back({static_cast<std::uint32_t>(out_.size()), pos_, c});
    out_.push_back(std::move(t));
    ++pos_;
    return true;
  }

  bool close(char c) {
    if (open_.empty()) return fail(std::string("unexpected closing delimiter: `") + c + "`", pos_);
    const open_group& g = open_.back();
    // Only the innermost group may close, so ( [ ) fails at the parenthesis.
    char want = g.opener == '(' ? ')' : g.opener == '[' ? ']' : '}';
    if (c != want) return fail(std::string("mismatched closing delimiter: `") + c + "`", pos_);
    // The size counts the records inside the group, nested ones included, and not the group's own.
    // For (a [b]) the records are group 0, a 1, group 2, b 3: the bracket gets 4 - 2 - 1 = 1 and
    // the parenthesis 4 - 0 - 1 = 3.
    out_[g.record].size = static_cast<std::uint32_t>(out_.size() - g.record - 1);
    open_.pop_back();
    ++pos_;
    return true;
  }

  bool line_comment() {
    std::size_t start = pos_;
    // Three slashes make an outer doc comment and two slashes with an exclamation mark an inner
    // one. Four or more slashes are an ordinary comment, which leaves no token behind.
    int third = byte(start + 2);
    bool inner = third == '!';
    bool outer = third == '/' && byte(start + 3) != '/';
    std::size_t end = s_.find('\n', start);
    if (end == std::string_view::npos) end = s_.size();
    pos_ = end;
    if (!inner && !outer) return true;
    std::size_t content_end = end;
    // The CR of a CRLF line end is not part of the comment's text. It is removed only where a
    // newline was found; a CR at the very end of the text stays, and doc() refuses it as a bare
    // one.
    if (end < s_.size() && content_end > start + 3 && s_[content_end - 1] == '\r') --content_end;
    return doc(inner, start + 3, content_end);
  }

  bool block_comment() {
    std::size_t start = pos_;
    int third = byte(start + 2);
    int fourth = byte(start + 3);
    bool inner = third == '!';
    // The test of the fourth character keeps two shapes ordinary: the empty comment, whose second
    // star already belongs to its end, and comments that open with three or more stars.
    bool outer = third == '*' && fourth != '*' && fourth != '/';
    std::size_t depth = 1;
    // Scanning starts past the opening pair, so its star cannot also serve as the star of an end.
    // Comments nest: depth goes from 1 to 2 at an inner start, and the comment is over when it is
    // back at 0.
    std::size_t i = start + 2;
    while (i < s_.size()) {
      if (s_[i] == '/' && byte(i + 1) == '*') {
        ++depth;
        i += 2;
      } else if (s_[i] == '*' && byte(i + 1) == '/') {
        i += 2;
        if (--depth == 0) break;
      } else {
        ++i;
      }
    }
    if (depth != 0) {
      return fail(inner || outer ? "unterminated block doc-comment" : "unterminated block comment",
                  start);
    }
    pos_ = i;
    if (!inner && !outer) return true;
    // The contents begin after the three opening characters and stop before the two closing ones;
    // i is already past those.
    return doc(inner, start + 3, i - 2);
  }

  // `#[doc = "..."]` (with `!` after `#` for inner comments) holding the
  // comment text [begin, end) as `str::escape_debug` writes it.
  bool doc(bool inner, std::size_t begin, std::size_t end) {
    std::string lit = "\"";
    for (std::size_t i = begin; i < end;) {
      std::size_t len;
      std::uint32_t c = cp(i, &len);
      // A CR before an LF is skipped and the LF is handled by the next round, so CRLF becomes one
      // escaped newline. A CR with anything else after it is an error, as rustc has it.
      if (c == '\r') {
        if (i + 1 >= end || s_[i + 1] != '\n') return fail("bare CR not allowed in doc-comment", i);
        ++i;
        continue;
      }
      switch (c) {
        case '"': lit += "\\\""; break;
        case '\'': lit += "\\'"; break;
        case '\\': lit += "\\\\"; break;
        case '\n': lit += "\\n"; break;
        case '\t': lit += "\\t"; break;
        case '\0': lit += "\\0"; break;
        default:
          if (escaped_in_doc(c)) {
            lit += "\\u{";
            append_hex(lit, c);
            lit.push_back('}');
          } else {
            lit.append(s_.substr(i, len));
          }
      }
      i += len;
    }
    lit.push_back('"');
    push(token_kind::punct, "#");
    if (inner) push(token_kind::punct, "!");
    token g;
    g.kind = token_kind::group;
    g.delim = delimiter::bracket;
    // The group's size is written by hand because open() and close() are not used here. It must
    // equal the number of records pushed below: doc, the equals sign and the literal.
    g.size = 3;
    out_.push_back(std::move(g));
    push(token_kind::ident, "doc");
    push(token_kind::punct, "=");
    push(token_kind::literal, std::move(lit));
    return true;
  }

  bool ident_or_prefixed(std::size_t first_len) {
    std::size_t start = pos_;
    int c = byte(start);
    int c1 = byte(start + 1);
    int c2 = byte(start + 2);
    if (c == 'r') {
      // The raw identifier has to be tried first, as it shares its first two characters with a raw
      // string: r#fn is an identifier and r#"fn"# a string. Anything else after r# goes to
      // raw_string, which reports the bad delimiter.
      if (c1 == '#' && is_id_start(cp(start + 2))) return raw_ident();
      if (c1 == '#' || c1 == '"') return raw_string(start, start + 1, body_kind::raw_string);
    } else if (c == 'b') {
      if (c1 == '\'') return byte_char();
      if (c1 == '"') return quoted(start, start + 1, body_kind::byte_string);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return raw_string(start, start + 2, body_kind::raw_byte_string);
      }
    } else if (c == 'c') {
      if (c1 == '"') return quoted(start, start + 1, body_kind::c_string);
      if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
        return raw_string(start, start + 2, body_kind::raw_c_string);
      }
    }
    // Unknown prefixes before `#`, `"` or `'` (reserved since 2021) lex
    // as an identifier and what follows, as in the 2018 edition.
    std::size_t end = skip_id_continue(start + first_len);
    // Keywords, true and false come out as identifiers too; is_keyword tells them apart where it
    // matters.
    push(token_kind::ident, std::string(s_.substr(start, end - start)));
    pos_ = end;
    return true;
  }

  bool raw_ident() {
    std::size_t start = pos_;
    std::size_t end = skip_id_continue(next(start + 2));
    std::string_view name = s_.substr(start + 2, end - start - 2);
    // These words keep their meaning in paths and patterns, so Rust does not let them be written
    // as raw identifiers.
    if (name == "_" || name == "self" || name == "super" || name == "crate" || name == "Self") {
      return fail("`" + std::string(name) + "` cannot be a raw identifier", start);
    }
    // The text keeps its r# prefix, so is_keyword does not take r#fn for the keyword fn.
    push(token_kind::ident, std::string(s_.substr(start, end - start)));
    pos_ = end;
    return true;
  }

  // `"..."` literal starting at `start` whose opening quote is at `quote`.
  bool quoted(std::size_t start, std::size_t quote, body_kind kind) {
    // The opening quote is not at the start of the token when there is a prefix: for a byte string
    // start is at the b and quote one further. Errors point at start, while the contents are
    // counted from quote.
    std::size_t i = quote + 1;
    for (;;) {
      int c = byte(i);
      if (c < 0) {
        const char* what = kind == body_kind::byte_string ? "unterminated double quote byte string"
                           : kind == body_kind::c_string  ? "unterminated C string"
                                                          : "unterminated double quote string";
        return fail(what, start);
      }
      if (c == '"') break;
      // A backslash pair or an escaped quote is stepped over whole, so that its second character
      // cannot be misread. In "a\\" the two backslashes go together and the quote after them
      // closes the string. Other escapes cannot hide a quote and need no special step; their form
      // is checked afterwards.
      i += c == '\\' && (byte(i + 1) == '\\' || byte(i + 1) == '"') ? 2 : 1;
    }
    if (!check_body(kind, quote + 1, i)) return false;
    return literal(start, skip_suffix(i + 1));
  }

  bool raw_string(std::size_t start, std::size_t hashes, body_kind kind) {
    std::size_t i = hashes;
    while (byte(i) == '#') ++i;
    // The number of hashes after the prefix, possibly zero; the closing quote must be followed by
    // as many.
    std::size_t n = i - hashes;
    if (byte(i) != '"') {
      return fail("found invalid character; only `#` is allowed in raw string delimitation: " +
                      shown(cp(i)),
                  start);
    }
    if (n > 255) {
      return fail("too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols",
                  start);
    }
    std::size_t body = i + 1;
    std::size_t search = body;
    // Tries quotes one after another until one has n hashes behind it. With two hashes,
    // r##"a"#b"## passes over the first inner quote, which has one hash, and ends at the second.
    // Counting stops at n, so further hashes are left for the next token.
    for (;;) {
      std::size_t quote = s_.find('"', search);
      if (quote == std::string_view::npos) return fail("unterminated raw string", start);
      std::size_t k = quote + 1;
      while (k - quote - 1 < n && byte(k) == '#') ++k;
      if (k - quote - 1 == n) {
        if (!check_body(kind, body, quote)) return false;
        return literal(start, skip_suffix(k));
      }
      // Resumes past the hashes just counted; they contain no quote, so none is skipped.
      search = k;
    }
  }

  bool byte_char() {
    std::size_t start = pos_;
    std::size_t end = single_quoted(start + 2);
    if (end == std::string_view::npos) return fail("unterminated byte constant", start);
    // The end is past the closing quote, so the contents are one byte shorter. They start two
    // bytes in, after the b and the opening quote.
    if (!check_body(body_kind::byte, start + 2, end - 1)) return false;
    return literal(start, skip_suffix(end));
  }

  // End (past the closing quote) of a quoted character whose contents start
  // at `i`, or npos when it is not terminated; rustc's heuristic stops at
  // a `/` or at a newline that no quote follows.
  std::size_t single_quoted(std::size_t i) const {
    std::size_t len;
    std::uint32_t first = cp(i, &len);
    // One code point followed by a quote is complete at once, whatever it is. Three quotes in a
    // row are thus terminated here, and check_body then reports that the middle one must be
    // escaped.
    if (first != '\\' && first != end_of_input && byte(i + len) == '\'') return i + len + 1;
    for (;;) {
      int c = byte(i);
      if (c < 0 || c == '/') return std::string_view::npos;
      if (c == '\'') return i + 1;
      if (c == '\n' && byte(i + 1) != '\'') return std::string_view::npos;
      // Steps onto the escaped character, which the next line passes over, so an escaped quote
      // does not end the literal. If the backslash was the last byte, i is now at the end and the
      // next round returns npos.
      if (c == '\\') ++i;
      if (i < s_.size()) i = next(i);
    }
  }

  bool lifetime_or_char() {
    std::size_t start = pos_;
    std::size_t len;
    std::uint32_t first = cp(start + 1, &len);
    std::size_t after_first = start + 1 + len;
    // A quote directly after the first character makes a character literal: 'a' is one, while 'ab
    // is a lifetime. Digits are let through as well, so that '1 gets the message about lifetimes
    // instead of one about an unterminated character.
    bool can_be_lifetime = byte(after_first) != '\'' && (is_id_start(first) || is_digit(first));
    if (!can_be_lifetime) {
      std::size_t end = single_quoted(start + 1);
      if (end == std::string_view::npos) return fail("unterminated character literal", start);
      if (!check_body(body_kind::character, start + 1, end - 1)) return false;
      return literal(start, skip_suffix(end));
    }
    std::size_t end;
    // A raw lifetime such as 'r#a. Without this branch the name would stop at r, and the hash
    // would become a token of its own.
    if (first == 'r' && byte(after_first) == '#' && is_id_start(cp(after_first + 1))) {
      end = skip_id_continue(next(after_first + 1));
    } else {
      end = skip_id_continue(after_first);
      if (byte(end) == '\'') {
        // The name turned out to be quoted on both sides, as in 'ab', so it is judged as a
        // character literal, and check_body reports the surplus code points.
        if (!check_body(body_kind::character, start + 1, end)) return false;
        return literal(start, skip_suffix(end + 1));
      }
      if (is_digit(first)) return fail("lifetimes cannot start with a number", start);
    }
    // The compiler hands a lifetime over as a joint `'` and an identifier.
    push(token_kind::punct, "'", spacing::joint);
    push(token_kind::ident, std::string(s_.substr(start + 1, end - start - 1)));
    pos_ = end;
    return true;
  }

  // Underscores are passed over but do not count as digits, so for 0x_ the flag stays false and
  // number() can refuse it.
  std::size_t skip_digits(std::size_t i, bool hex, bool* any) const {
    *any = false;
    for (;;) {
      int c = byte(i);
      if (c == '_') {
        ++i;
      } else if (c >= 0 && (hex ? is_hex_digit(static_cast<std::uint32_t>(c))
                                : is_digit(static_cast<std::uint32_t>(c)))) {
        *any = true;
        ++i;
      } else {
        return i;
      }
    }
  }

  bool number() {
    std::size_t start = pos_;
    std::size_t i = start + 1;
    unsigned base = 10;
    // The flags carry what the scan found to the checks near the end: digits says whether the
    // required digits were there, and done says that no fraction or exponent can follow. Errors
    // wait until the extent of the number is known.
    bool digits = true;
    bool is_float = false;
    bool exponent_digits = true;
    bool done = false;
    if (s_[start] == '0') {
      int c = byte(i);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        // Binary and octal are scanned with all decimal digits, so 0b12 is held together as one
        // token and refused at the 2, rather than split into 0b1 and 2. In hexadecimal the letter
        // e is a digit and is consumed here, so it cannot begin an exponent.
        i = skip_digits(i + 1, base == 16, &digits);
        done = !digits;
      } else if (is_digit(static_cast<std::uint32_t>(c)) || c == '_') {
        i = skip_digits(i, false, &digits);
        // The leading zero is itself a digit, so 0_ is valid although nothing but an underscore
        // was found after it.
        digits = true;
      } else if (c != '.' && c != 'e' && c != 'E') {
        done = true;
      }
    } else {
      // The first digit was consumed before this scan, so finding no more of them is no error.
      i = skip_digits(i, false, &digits);
      digits = true;
    }
    if (!done) {
      int c = byte(i);
      if (c == '.' && byte(i + 1) != '.' && !is_id_start(cp(i + 1))) {
        // `1.` is a float, while `1..2` and `1.max(2)` keep the integer.
        is_float = true;
        ++i;
        if (is_digit(static_cast<std::uint32_t>(byte(i)))) {
          i = skip_digits(i, false, &digits);
          digits = true;
          if (byte(i) == 'e' || byte(i) == 'E') i = exponent(i + 1, &exponent_digits);
        }
      } else if (c == 'e' || c == 'E') {
        // An exponent makes a float even without a point, as in 1e5. The same path catches 0b1e3,
        // which is then refused as a binary float.
        is_float = true;
        i = exponent(i + 1, &exponent_digits);
      }
    }
    // The end of the numeric part. It is kept apart from the token's end so that the digit check
    // for binary and octal does not run into a suffix such as u8.
    std::size_t suffix = i;
    if (!digits) return fail("no valid digits found for number", start);
    if (is_float && base != 10) {
      const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
      return fail(std::string(name) + " float literal is not supported", start);
    }
    if (!exponent_digits) return fail("expected at least one digit in exponent", start);
    if (base == 2 || base == 8) {
      for (std::size_t k = start + 2; k < suffix; ++k) {
        // A digit is too large when its value reaches the base: 8 in an octal literal gives 8 >=
        // 8. The position reported is that of the digit and not of the number.
        if (s_[k] != '_' && static_cast<unsigned>(s_[k] - '0') >= base) {
          return fail("invalid digit for a base " + std::to_string(base) + " literal", k);
        }
      }
    }
    return literal(start, skip_suffix(suffix));
  }

  // Expects i just past the e. The sign is optional, but a digit is required: for 1e+ the flag
  // comes back false.
  std::size_t exponent(std::size_t i, bool* any) const {
    if (byte(i) == '+' || byte(i) == '-') ++i;
    return skip_digits(i, false, any);
  }

  // Checks the contents [begin, end) of a quoted literal the way rustc
  // unescapes them.
  bool check_body(body_kind kind, std::size_t begin, std::size_t end) {
    bool raw = kind == body_kind::raw_string || kind == body_kind::raw_byte_string ||
               kind == body_kind::raw_c_string;
    bool c_string = kind == body_kind::c_string || kind == body_kind::raw_c_string;
    const char* nul = "null characters in C string literals are not supported";
    std::size_t count = 0;
    // Counts code points and escapes alike as one, which is what the character kinds are measured
    // by. The count advances on the continue path too, so a lone escape gives 1.
    for (std::size_t i = begin; i < end; ++count) {
      std::size_t len;
      std::uint32_t c = cp(i, &len);
      // CRLF is treated as a single newline. Moving i to the LF keeps the step at the bottom
      // right, since len is 1 for either byte.
      if (c == '\r' && i + 1 < end && s_[i + 1] == '\n') {
        ++i;
        c = '\n';
      }
      if (c == '\\' && !raw) {
        // The offset is kept because escape() moves i past the escape, while the NUL error should
        // point at its backslash.
        std::size_t at = i;
        if (!escape(kind, i, end)) return false;
        if (escape_value_ == 0 && c_string) return fail(nul, at);
        continue;
      }
      // These characters must be escaped in a character or byte literal, though a string may hold
      // them, apart from a bare CR.
      if (is_char_kind(kind) && (c == '\'' || c == '\n' || c == '\t' || c == '\r')) {
        return fail("character constant must be escaped: `" + shown(c) + "`", i);
      }
      if (c == '\r') {
        return fail(raw ? "bare CR not allowed in raw string"
                        : "bare CR not allowed in string, use `\\r` instead",
                    i);
      }
      if (c >= 0x80 && is_byte_kind(kind)) {
        const char* what = kind == body_kind::byte          ? "byte literal"
                           : kind == body_kind::byte_string ? "byte string literal"
                                                            : "raw byte string literal";
        return fail(std::string("non-ASCII character in ") + what, i);
      }
      if (c == 0 && c_string) return fail(nul, i);
      i += len;
    }
    if (is_char_kind(kind) && count != 1) {
      if (count == 0) return fail("empty character literal", begin);
      // The offset before the contents is that of the opening quote, with or without a b in front.
      return fail("character literal may only contain one codepoint", begin - 1);
    }
    return true;
  }

  // One escape at `i` (a backslash) of a body ending at `end`; advances `i`
  // and leaves the escaped value in escape_value_ (a line continuation
  // counts as a non-zero value).
  bool escape(body_kind kind, std::size_t& i, std::size_t end) {
    std::size_t at = i;
    // Lookahead is limited to the literal's contents, so the closing quote is not taken for the
    // escaped character.
    std::uint32_t c = i + 1 < end ? cp(i + 1) : end_of_input;
    // Stands for any non-zero value. The callers ask only whether the escape produced zero, so the
    // simple escapes need not record their real value.
    escape_value_ = 1;
    switch (c) {
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '\'':
      case '"': i += 2; return true;
      case '0':
        escape_value_ = 0;
        i += 2;
        return true;
      case 'x': {
        std::uint32_t value = 0;
        // Exactly two digits are required. In "\x4" the contents end after the first one, which is
        // reported as too short.
        for (std::size_t k = i + 2; k < i + 4; ++k) {
          if (k >= end) return fail("numeric character escape is too short", at);
          std::uint32_t d = cp(k);
          if (!is_hex_digit(d)) {
            return fail("invalid character in numeric character escape: `" + shown(d) + "`", k);
          }
          value = value * 16 + hex_value(d);
        }
        // In a character or a string the value names a code point and is limited to ASCII. Byte
        // literals and C strings hold bytes, so there the full range up to 0xFF is allowed.
        if (value > 0x7F && (kind == body_kind::character || kind == body_kind::string)) {
          return fail("out of range hex escape", at);
        }
        escape_value_ = value;
        i += 4;
        return true;
      }
      case 'u': return unicode_escape(kind, i, end);
      case '\n':
      case '\r':
        // A backslash at the end of a line joins it to the next, in strings but not in character
        // literals. A CR qualifies only with an LF behind it.
        if (!is_char_kind(kind) && (c == '\n' || (i + 2 < end && s_[i + 2] == '\n'))) {
          // A line continuation also skips the blanks that start the next line.
          i += 2;
          while (i < end && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\n' || s_[i] == '\r')) ++i;
          return true;
        }
        return fail("unknown character escape: `" + shown(c) + "`", at + 1);
      default:
        if (c == end_of_input) return fail("unterminated escape", at);
        return fail("unknown character escape: `" + shown(c) + "`", at + 1);
    }
  }

  bool unicode_escape(body_kind kind, std::size_t& i, std::size_t end) {
    std::size_t at = i;
    std::size_t k = i + 2;
    if (k >= end || s_[k] != '{') return fail("incorrect unicode escape sequence", at);
    ++k;
    if (k < end && s_[k] == '_') return fail("invalid start of unicode escape: `_`", k);
    if (k < end && s_[k] == '}') return fail("empty unicode escape", at);
    std::uint32_t value = 0;
    int digits = 0;
    for (;; ++k) {
      if (k >= end) return fail("unterminated unicode escape", at);
      char d = s_[k];
      if (d == '}') break;
      // Underscores may separate digits and are not counted towards the limit of six; at the start
      // one was already refused above.
      if (d == '_') continue;
      if (!is_hex_digit(static_cast<unsigned char>(d))) {
        return fail("invalid character in unicode escape: `" + shown(cp(k)) + "`", k);
      }
      // Six digits reach at most 0xFFFFFF, so value cannot overflow before the range check below.
      if (++digits > 6) return fail("overlong unicode escape", at);
      value = value * 16 + hex_value(static_cast<unsigned char>(d));
    }
    // Asked after the whole escape has been read, so a malformed escape in a byte literal is
    // reported for its form first.
    if (is_byte_kind(kind)) return fail("unicode escape in byte string", at);
    // Surrogates and values past U+10FFFF are no characters in Rust.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return fail("invalid unicode character escape", at);
    }
    escape_value_ = value;
    i = k + 1;
    return true;
  }

  // A view, not a copy: the text must outlive the lexer.
  std::string_view s_;
  lex_mode mode_;
  std::size_t pos_ = 0;
  token_list out_;
  // Groups still waiting for their closing delimiter, outermost first.
  std::vector<open_group> open_;
  bool failed_ = false;
  lex_error error_;
  // Set by escape() and unicode_escape(), and meaningful only directly after one of them has
  // returned true.
  std::uint32_t escape_value_ = 0;
};

// Gives 0 for a group without visible delimiters; print() then writes its contents with nothing
// around them.
char opener_of(delimiter d) {
  switch (d) {
    case delimiter::parenthesis: return '(';
    case delimiter::bracket: return '[';
    case delimiter::brace: return '{';
    case delimiter::none: break;
  }
  return 0;
}

char closer_of(delimiter d) {
  switch (d) {
    case delimiter::parenthesis: return ')';
    case delimiter::bracket: return ']';
    case delimiter::brace: return '}';
    case delimiter::none: break;
  }
  return 0;
}

}  // namespace

// A fresh lexer for each call, so calls share no state.
lex_result lex(std::string_view text, lex_mode mode) { return lexer(text, mode).run(); }

// Makes the span of a record its own index in the list, which is the numbering that ref records
// and the input argument of print() use. It has to be repeated if records are inserted or removed.
void mark_as_input(token_list& ts) {
  for (std::size_t i = 0; i < ts.size(); ++i) ts[i].span = static_cast<std::uint32_t>(i);
}

// Writes tokens separated by one blank, except after a joint punctuation character, after an
// opening delimiter and before a closing one. The tokens a, joint colon, colon, b give a :: b.
std::string print(const token_list& ts, const token_list* input) {
  // Each frame walks a run of records [at, end) of one stream; groups and
  // resolved refs push frames instead of recursing.
  struct frame {
    const token_list* list;
    std::uint32_t at;
    std::uint32_t end;
    char closer;
    // True while walking tokens that a ref led to. A ref found there is printed as a marker and
    // not followed, so refs in the input that point at each other cannot loop for ever.
    bool in_ref;
  };
  std::string out;
  std::vector<frame> stack{{&ts, 0, static_cast<std::uint32_t>(ts.size()), 0, false}};
  bool glued = true;  // no blank before the next token
  auto put = [&](std::string_view text) {
    if (!glued) out.push_back(' ');
    out.append(text);
    glued = false;
  };
  while (!stack.empty()) {
    // This reference is good only until the stack is pushed or popped. Hence the cases below
    // advance f.at before they push a frame, and closer and in_ref are copied out first.
    frame& f = stack.back();
    if (f.at >= f.end) {
      char closer = f.closer;
      stack.pop_back();
      if (closer != 0) {
        out.push_back(closer);
        glued = false;
      }
      continue;
    }
    const token_list& list = *f.list;
    std::uint32_t i = f.at;
    const token& t = list[i];
    bool in_ref = f.in_ref;
    switch (t.kind) {
      case token_kind::group: {
        // A size that overflows or leads past the enclosing run is cut to that run, so a malformed
        // list still prints within its bounds.
        std::uint32_t end = i + 1 + t.size;
        if (end > f.end || end < i) end = f.end;
        // The parent continues after the group's contents, which the new frame will walk. Without
        // this they would be printed twice.
        f.at = end;
        char opener = opener_of(t.delim);
        if (opener != 0) {
          put(std::string_view(&opener, 1));
          glued = true;
        }
        stack.push_back({&list, i + 1, end, closer_of(t.delim), in_ref});
        break;
      }
      case token_kind::ref:
        f.at = i + 1;
        // For a ref the span is an index into the input. If no input was given or the index is out
        // of range, a marker with the number is written instead.
        if (!in_ref && input != nullptr && t.span < input->size()) {
          std::uint32_t end = next_sibling(*input, t.span);
          if (end > input->size() || end < t.span) end = static_cast<std::uint32_t>(input->size());
          // The frame has no closer, because a group that is referred to brings its own delimiters
          // when its record is visited.
          stack.push_back({input, t.span, end, 0, true});
        } else {
          put("<ref " + std::to_string(t.span) + ">");
        }
        break;
      case token_kind::placeholder:
        f.at = i + 1;
        put("$" + t.text);
        break;
      case token_kind::punct:
        f.at = i + 1;
        put(t.text);
        // A joint character sticks to what follows. This holds operators such as :: together, and
        // a lifetime's quote to its name.
        glued = t.space == spacing::joint;
        break;
      case token_kind::ident:
      case token_kind::literal:
        f.at = i + 1;
        put(t.text);
        break;
    }
  }
  return out;
}

bool is_keyword(std::string_view ident) {
  // Strict keywords, then the reserved ones; `_` cannot name anything either.
  static constexpr std::string_view keywords[] = {
      "as",      "async",   "await",  "break", "const",    "continue", "crate",    "dyn",
      "else",    "enum",    "extern", "false", "fn",       "for",      "if",       "impl",
      "in",      "let",     "loop",   "match", "mod",      "move",     "mut",      "pub",
      "ref",     "return",  "self",   "Self",  "static",   "struct",   "super",    "trait",
      "true",    "type",    "unsafe", "use",   "where",    "while",    "abstract", "become",
      "box",     "do",      "final",  "macro", "override", "priv",     "try",      "typeof",
      "unsized", "virtual", "yield",  "_",
  };
  // The comparison is exact, so r#type is not a keyword. Weak keywords such as union are not
  // listed, as they can still name things.
  for (std::string_view k : keywords) {
    if (k == ident) return true;
  }
  return false;
}

// The text is taken as given, with no check that it forms an identifier. Like the other builder
// methods it returns the builder, so calls can be chained.
builder& builder::ident(std::string_view text, std::uint32_t span) {
  token t;
  t.kind = token_kind::ident;
  t.span = span;
  t.text = std::string(text);
  out_.push_back(std::move(t));
  return *this;
}

// Holds one character for each token, so an operator such as :: takes two calls, the first with
// joint spacing.
builder& builder::punct(char c, spacing s, std::uint32_t span) {
  token t;
  t.kind = token_kind::punct;
  t.space = s;
  t.span = span;
  t.text = std::string(1, c);
  out_.push_back(std::move(t));
  return *this;
}

// The text is the literal's source form, quotes and escapes included; nothing is added here.
builder& builder::literal(std::string_view text, std::uint32_t span) {
  token t;
  t.kind = token_kind::literal;
  t.span = span;
  t.text = std::string(text);
  out_.push_back(std::move(t));
  return *this;
}

builder& builder::open(delimiter d, std::uint32_t span) {
  token t;
  t.kind = token_kind::group;
  t.delim = d;
  t.span = span;
  // Remembers where the group's record stands, so that close() can set its size once the contents
  // are known. Groups must be closed in the reverse order of opening.
  stack_.push_back(static_cast<std::uint32_t>(out_.size()));
  out_.push_back(std::move(t));
  return *this;
}

builder& builder::close() {
  // Closing with nothing open is ignored.
  if (stack_.empty()) return *this;
  std::uint32_t g = stack_.back();
  stack_.pop_back();
  // The same count as in the lexer: all records appended since the group, nested ones included.
  out_[g].size = static_cast<std::uint32_t>(out_.size() - g - 1);
  return *this;
}

// A ref stands for a piece of the input without copying it. Its span holds the index there, so the
// list makes sense only together with that input.
builder& builder::ref(std::uint32_t index) {
  token t;
  t.kind = token_kind::ref;
  t.span = index;
  out_.push_back(std::move(t));
  return *this;
}

builder& builder::refs(range r, const token_list& input) {
  // Steps from sibling to sibling, so a group in the range gets one ref that covers its contents
  // too, instead of a further ref for each token inside.
  for (std::uint32_t i = r.begin; i < r.end; i = next_sibling(input, i)) ref(i);
  return *this;
}

builder& builder::append(const token_list& ts) {
  // Group sizes are relative counts, so complete groups stay right when copied to another
  // position. If a group is open in the builder, the appended records become part of it.
  out_.insert(out_.end(), ts.begin(), ts.end());
  return *this;
}

// Copies the template, putting the pieces in place of its placeholders. Since pieces change the
// length of the groups around them, the template's sizes cannot be kept: groups are opened and
// closed anew. For f($0) with a piece of three tokens, the group is reopened at record 1, the
// piece fills records 2 to 4, and closing gives 5 - 1 - 1 = 3.
builder& builder::fill(const token_list& tmpl, const std::vector<token_list>& pieces) {
  // An estimate that fits when each piece is used once; a piece used more often just makes the
  // list grow further.
  std::size_t total = out_.size() + tmpl.size();
  for (const token_list& p : pieces) total += p.size();
  out_.reserve(total);
  std::vector<std::uint32_t> ends;  // where each re-opened template group stops
  for (std::uint32_t i = 0; i < tmpl.size(); ++i) {
    // Closes the template groups that end before this record; several can end at the same place.
    // The bounds in ends are template indices, while close() works on output positions.
    while (!ends.empty() && ends.back() <= i) {
      close();
      ends.pop_back();
    }
    const token& t = tmpl[i];
    if (t.kind == token_kind::group) {
      open(t.delim, t.span);
      ends.push_back(i + 1 + t.size);
    } else if (t.kind == token_kind::placeholder && t.text.size() == 1 &&
               static_cast<unsigned>(t.text[0] - '0') < pieces.size()) {
      // The subtraction is compared as unsigned, so a character below '0' wraps to a large number
      // and fails the test. A placeholder with no matching piece is copied into the output
      // unchanged.
      append(pieces[static_cast<unsigned>(t.text[0] - '0')]);
    } else {
      out_.push_back(t);
    }
  }
  // Groups that reach the template's end have no later record to close them in the loop. Only
  // those opened here are closed, so a group that the caller opened before the call stays open.
  while (!ends.empty()) {
    close();
    ends.pop_back();
  }
  return *this;
}

}  // namespace vorn
