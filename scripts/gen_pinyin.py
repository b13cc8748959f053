#!/usr/bin/env python3
"""Generates the pinyin data of UI/pinyin from the Unihan database.

Writes two C++ sources:
  PinyinTableData.cpp  the syllable table `pinyinTable` (469 rows)
  Gb2312Data.cpp       the GB2312 level-1 runs and the level-2 syllable table

The fixed parts (row order, the rows whose characters are given in full, the
level-1 runs in pinyin order and the level-2 readings that are pinned below)
live in this script; everything else comes from the Unihan readings and the
GB2312 codes (kGB0) of Debian's unicode-data package.  The output is
deterministic, so the committed sources can be compared with a fresh run.

Usage: gen_pinyin.py [--unicode-dir /usr/share/unicode] [--out UI/pinyin]
"""

import argparse
import bz2
import collections
import os
import re
import sys
import unicodedata
import zipfile

BLOCK_FIRST = 0x4E00
BLOCK_LAST = 0x9FA5

# The fields that carry the standard Mandarin readings of today's usage.
# Their union is what a character is read as; the first field gives the
# standard reading.
READING_FIELDS = ("kMandarin", "kHanyuPinlu", "kXHC1983", "kTGHZ2013")

# The historical dictionary's readings, used only for a character that has
# none of the above: they include many archaic readings that would put
# common characters under rare syllables (葉 under she, 陰 under an).
FALLBACK_FIELD = "kHanyuPinyin"

# Row syllables in table order.  Rows 455 to 469 come after zuo and add
# readings (or single characters) the alphabetical part lacks.
ROW_SYLLABLES = """
a ai an ang ao ba bai ban bang bao bei bi bian biao bie bin bing bo bu ca cai can cang cao ce
cen ceng cha chai chan chang chao che chen cheng chi chong chou chu chuai chuan chuang chui
chun chuo ci cong cou cu cuan cui cun cuo da dai dan dang dao de dei dem den deng di dia dian
diao die ding diu dong dou du duan dui dun duo e en eng eos er fa fan fang fei fen feng fo fou
fu ga gai gan gang gao ge gei gen geng gong gou gu gua guai guan guang gui gun guo ha hai han
hang hao he hei hen heng ho hol hong hou hu hua huai huan huang hui hun huo i ji jia jian
jiang jiao jie jin jing jiong jiu jou ju juan jue jun ka kai kau8 kan kang kao ke kei ken keng
ki kong kou ku kua kuai kuan kuang kui kun kuo kweok kwi la lai lan lang lao le lei li lia
lian liang liao lie lin ling liu lo long lou lu luan lue lun luo lv m ma mai man mang mao me
mei men meng meo mi mian miao mie min ming miu mo mou mu myeo myeon myeong n na nai nan nang
nao ne nei nem nen neng neus ng ngag ngai ngam ni nian niao nie nin ning niu nong nou nu nuan
nue nun nung nuo nv nve o oes ou8 on ou pa pai pak pan pang pao pei pen peng peou8 phas phdeng
phoi phos pi pian piao pie pin ping po pou ppun pu q qi qia qian qiang qiao qie qin qing qiong
qiu qu quan que qun ra ram ran rang rao re ren ri rong rou ru rua ruan rui run ruo sa saeng
sai sau8 san sang sao se sed sei sen seng seo seon sha shai shan shang shao she shen sheng shi
shou shu shua shuai shuan shuang shui shun shuo shw si so sou8 song sou su suan sui sun suo ta
tae tai tan tang tao teng ti tian tiao tie ting tou8 ton tong tou tu tuan tui tun tuo uu wa
wai wan wang wei wen weng wie wo wu xi xia xian xiang xiao xie xin xing xiong xiu xu xuan xue
xun ya yan yang yao ye yi yin ying yo yong you yu yuan yue yun za zad zai zan zang zao ze zei
zen zeng zha zhai zhan zhang zhao zhe zhen zheng zhi zhong zhou zhu zhua zhuai zhuan zhuang
zhui zhun zhuo zi zo zong zou zu zuan zui zun zuo reng fen dou xi niang leng te qian mao li ke
leng niang ji run
""".split()

# Rows whose characters are fixed (row number, 1-based -> syllable, characters).
FIXED_ROWS = {
    1: ("a", "啊阿呵吖嗄腌锕錒"),
    60: ('dei', '哋'),
    61: ('dem', '揼'),
    62: ('den', '扥扽'),
    80: ('eng', '鞥'),
    81: ('eos', '旕'),
    120: ('ho', '乊'),
    121: ('hol', '乥'),
    132: ('i', '乁'),
    143: ('jou', '欍'),
    150: ('kau8', '乫'),
    155: ('kei', '剋勀勊尅'),
    158: ('ki', '怾'),
    169: ('kweok', '穒'),
    170: ('kwi', '櫷'),
    187: ('lo', '咯囖'),
    206: ('meo', '踎'),
    213: ('miu', '谬缪繆謬'),
    217: ('myeo', '旀'),
    218: ('myeon', '丆'),
    219: ('myeong', '椧'),
    228: ('nem', '焾'),
    231: ('neus', '莻'),
    232: ('ng', '嗯'),
    233: ('ngag', '鈪'),
    234: ('ngai', '銰'),
    235: ('ngam', '啱'),
    248: ('nun', '黁'),
    249: ('nung', '燶'),
    251: ('nv', '女衄钕恧朒沑狃籹絮聏肭衂釹'),
    252: ('nve', '婩疟瘧虐'),
    254: ('oes', '夞'),
    255: ('ou8', '乯'),
    256: ('on', '昷鞰'),
    260: ('pak', '磗'),
    267: ('peou8', '浌'),
    268: ('phas', '巼'),
    269: ('phdeng', '闏'),
    270: ('phoi', '乶'),
    271: ('phos', '喸'),
    280: ('ppun', '兺哛'),
    282: ('q', '瑁'),
    297: ('ra', '亽罖'),
    298: ('ram', '囕'),
    308: ('rua', '挼'),
    314: ('saeng', '栍'),
    316: ('sau8', '乷虄'),
    321: ('sed', '裇'),
    322: ('sei', '涁聓'),
    325: ('seo', '閪'),
    326: ('seon', '縇'),
    345: ('shw', '折'),
    347: ('so', '螦'),
    348: ('sou8', '乺'),
    357: ('tae', '垈襨'),
    368: ('tou8', '乭'),
    369: ('ton', '獤'),
    377: ('uu', '屗徚斏曢朑桛歚毜毝毮洜烪焑焽燞癷皼祍稥耂聁聣艈茒蒊蓞藔虲蝊袰贘躼辪鍂鎼鐢闧霻鶑'),
    385: ('wie', '膸'),
    418: ('zad', '曱'),
    447: ('zo', '咗唨'),
    455: ('reng', '仍扔芿礽辸陾'),
    456: ('fen', '兝'),
    457: ('dou', '唞'),
    458: ('xi', '囍'),
    459: ('niang', '娘孃酿醸釀'),
    460: ('leng', '冷愣棱楞塄薐稜碐睖踜輘堎倰'),
    461: ('te', '特慝忑忒铽螣蚮蟘脦貣貸犆鋱'),
    462: ('qian', '兛'),
    463: ('mao', '兞'),
    464: ('li', '兣'),
    465: ('ke', '兣'),
    466: ('leng', '堎'),
    467: ('niang', '嬢'),
    468: ('ji', '猤'),
    469: ('run', '膶'),
}

# Characters of fixed rows that also stand in an earlier generated row.  Any
# other character of a fixed row is kept out of the rows before it, so that
# the fixed row gives its reading.
EARLIER_ROWS = {
    "折": ("she",),
    "瑁": ("mao",),
    "棱": ("ling",),
    "貸": ("dai",),
}

# Characters whose rows are pinned instead of taken from Unihan.
PINNED_ROWS = {
    "說": ("shui", "shuo", "tuo", "yue"),
    "長": ("chang", "zhang"),
    "行": ("hang", "heng", "xing"),
}

# GB2312 level 1 (codes 1601-5589) in pinyin order: syllable and run of codes.
LEVEL1_RUNS = """
    A 1601-1602, AI 1603-1615, AN 1616-1624, ANG 1625-1627, AO 1628-1636.
    BA 1637-1654, BAI 1655-1662, BAN 1663-1677, BANG 1678-1689, BAO 1690-1712, BEI 1713-1727, BEN 1728-1731, BENG 1732-1737, BI 1739-1761, BIAN 1762-1773, BIAO 1774-1777, BIE 1778-1781, BIN 1782-1787, BING 1788-1802, BO 1803-1821, BU 1822-1832.
    CA 1833, CAI 1834-1844, CAN 1845-1851, CANG 1852-1856, CAO 1857-1861, CE 1862-1866, CENG 1867-1868, CHA 1869-1879, CHAI 1880-1882, CHAN 1883-1892, CHANG 1893-1911, CHAO 1912-1920, CHE 1921-1926, CHEN 1927-1936, CHENG 1937-1951, CHI 1952-1967, CHONG 1968-1972, CHOU 1973-1984, CHU 1985-2006, CHUAI 2007, CHUAN 2008-2014, CHUANG 2015-2020, CHUI 2021-2025, CHUN 2026-2032, CHUO 2033-2034, CI 2035-2046, CONG 2047-2052, CU 2054-2057, CUAN 2058-2060, CUI 2061-2068, CUN 2069-2071, CUO 2072-2077.
    DA 2078-2083, DAI 2084-2094, DAN 2102-2116, DANG 2117-2121, DAO 2122-2133, DE 2134-2136, DENG 2137-2143, DI 2144-2162, DIAN 2163-2178, DIAO 2179-2187, DIE 2188-2194, DING 2201-2209, DIU 2210, DONG 2211-2220, DOU 2221-2227, DU 2228-2242, DUAN 2243-2248, DUI 2249-2252, DUN 2253-2261, DUO 2262-2273.
    E 2274-2286, EN 2287.
    FA 2302-2309, FAN 2310-2326, FANG 2327-2337, FEI 2338-2349, FEN 2350-2364, FENG 2365-2379, FO 2380, FOU 2381, FU 2382-2432.
    GAI 2435-2440, GAN 2441-2451, GANG 2452-2460, GAO 2461-2470, GE 2471-2487, GEI 2488, GEN 2489-2490, GENG 2491-2503, GONG 2504-2518, GOU 2519-2527, GU 2528-2545, GUA 2546-2551, GUAI 2552-2554, GUAN 2555-2565, GUANG 2566-2568, GUI 2569-2584, GUN 2585-2587, GUO 2588-2593.
    HA 2594, HAI 2601-2607, HAN 2608-2626, HANG 2627-2629, HAO 2630-2638, HE 2639-2656, HEI 2657-2658, HEN 2659-2662, HENG 2663-2667, HONG 2668-2676, HOU 2677-2683, HU 2684-2707, HUA 2708-2716, HUAI 2717-2721, HUAN 2722-2735, HUANG 2736-2749, HUI 2750-2770, HUN 2771-2776, HUO 2777-2786.
    JI 2787-2845, JIA 2846-2862, JIAN 2863-2908, JIANG 2909-2921, JIAO 2922-2949, JIE 2950-2976, JIN 2977-3002, JING 3003-3027, JIONG 3028-3029, JIU 3030-3046, JU 3047-3071, JUAN 3072-3078, JUE 3079-3088, JUN 3089-3105.
    KA 3106-3109, KAI 3110-3114, KAN 3115-3120, KANG 3121-3127, KAO 3128-3131, KE 3132-3146, KEN 3147-3150, KENG 3151-3152, KONG 3153-3156, KOU 3157-3160, KU 3161-3167, KUA 3168-3172, KUAI 3173-3176, KUAN 3177-3178, KUANG 3179-3186, KUI 3187-3203, KUN 3204-3207, KUO 3208-3211.
    LA 3212-3218, LAI 3219-3221, LAN 3222-3236, LANG 3237-3243, LAO 3244-3252, LE 3253-3254, LEI 3255-3265, LENG 3266-3268, LI 3269-3308, LIA 3309, LIAN 3310-3323, LIANG 3324-3334, LIAO 3335-3347, LIE 3348-3352, LIN 3353-3363, LING 3364-3378, LIU 3379-3389, LONG 3390-3404, LOU 3405-3410, LU 3411-3444, LUAN 3445-3450, LUE 3451-3452, LUN 3453-3459, LUO 3460-3471.
    MA 3472-3480, MAI 3481-3486, MAN 3487-3501, MANG 3502-3507, MAO 3508-3519, ME 3520, MEI 3521-3536, MEN 3537-3539, MENG 3540-3547, MI 3548-3561, MIAN 3562-3570, MIAO 3571-3578, MIE 3579-3580, MIN 3581-3586, MING 3587-3592, MO 3594-3616, MOU 3617-3619, MU 3620-3634.
    NA 3635-3641, NAI 3642-3646, NAN 3647-3649, NANG 3650, NAO 3651-3655, NE 3656, NEI 3657-3658, NEN 3659, NENG 3660, NI 3661-3671, NIAN 3672-3678, NIANG 3679-3680, NIAO 3681-3682, NIE 3683-3689, NIN 3690, NING 3691-3702, NIU 3703-3706, NONG 3707-3710, NU 3711-3714, NUAN 3715, NUE 3716-3717, NUO 3718-3721.
    O 3722, OU 3723-3729.
    PA 3730-3735, PAI 3736-3741, PAN 3742-3749, PANG 3750-3754, PAO 3755-3761, PEI 3762-3770, PEN 3771-3772, PENG 3773-3786, PI 3787-3809, PIAN 3810-3813, PIAO 3814-3817, PIE 3818-3819, PIN 3820-3824, PING 3825-3833, PO 3834-3841, POU 3842, PU 3843-3857.
    QI 3858-3893, QIA 3894-3902, QIAN 3903-3924, QIANG 3925-3932, QIAO 3933-3947, QIE 3948-3952, QIN 3953-3963, QING 3964-3976, QIONG 3977-3978, QIU 3979-3986, QU 3987-4005, QUAN 4006-4016, QUE 4017-4024, QUN 4025-4026.
    RAN 4027-4030, RANG 4031-4035, RAO 4036-4038, RE 4039-4040, REN 4041-4050, RENG 4051-4052, RI 4053, RONG 4054-4063, ROU 4064-4066, RU 4067-4076, RUAN 4077-4078, RUI 4079-4081, RUN 4082-4083, RUO 4084-4085.
    SA 4086-4088, SAI 4089-4092, SAN 4093-4102, SANG 4103-4105, SAO 4106-4109, SE 4110-4112, SEN 4113, SENG 4114, SHA 4115-4123, SHAI 4124-4125, SHAN 4126-4141, SHANG 4142-4149, SHAO 4150-4160, SHE 4161-4172, SHEN 4173-4188, SHENG 4189-4205, SHI 4206-4252, SHOU 4253-4262, SHU 4263-4301, SHUA 4302-4303, SHUAI 4304-4307, SHUAN 4308-4309, SHUANG 4310-4312, SHUI 4313-4316, SHUN 4317-4320, SHUO 4321-4324, SI 4325-4340, SONG 4341-4348, SOU 4349-4352, SU 4353-4364, SUAN 4365-4367, SUI 4368-4378, SUN 4379-4381, SUO 4382-4389.
    TA 4390-4404, TAI 4405-4413, TAN 4414-4431, TANG 4432-4444, TAO 4445-4455, TE 4456, TENG 4457-4460, TI 4461-4475, TIAN 4476-4483, TIAO 4484-4488, TIE 4489-4491, TING 4492-4507, TONG 4508-4520, TOU 4521-4524, TU 4525-4535, TUAN 4536-4537, TUI 4538-4543, TUN 4544-4546, TUO 4547-4557.
    WA 4558-4564, WAI 4565-4566, WAN 4567-4583, WANG 4584-4593, WEI 4594-4632, WEN 4633-4642, WENG 4643-4645, WO 4646-4654, WU 4655-4683.
    XI 4684-4724, XIA 4725-4737, XIAN 4738-4763, XIANG 4764-4783, XIAO 4784-4807, XIE 4809-4828, XIN 4829-4838, XING 4839-4853, XIONG 4854-4860, XIU 4861-4869, XU 4870-4888, XUAN 4889-4904, XUE 4905-4910, XUN 4911-4924.
    YA 4925-4940, YAN 4941-4973, YANG 4974-4990, YAO 4991-5011, YE 5012-5026, YI 5027-5079, YIN 5080-5101, YING 5102-5119, YO 5120, YONG 5121-5135, YOU 5136-5155, YU 5156-5206, YUAN 5207-5226, YUE 5227-5236, YUN 5237-5248.
    ZA 5249-5251, ZAI 5252-5258, ZAN 5259-5262, ZANG 5263-5265, ZAO 5266-5279, ZE 5280-5283, ZEI 5284, ZEN 5285, ZENG 5286-5289, ZHA 5290-5309, ZHAI 5310-5315, ZHAN 5316-5332, ZHANG 5333-5347, ZHAO 5348-5357, ZHE 5358-5367, ZHEN 5368-5383, ZHENG 5384-5404, ZHI 5405-5447, ZHONG 5448-5458, ZHOU 5459-5472, ZHU 5473-5504, ZHUA 5505-5506, ZHUAI 5507, ZHUAN 5508-5513, ZHUANG 5514-5520, ZHUI 5521-5526, ZHUN 5527-5528, ZHUO 5529-5539, ZI 5540-5554, ZONG 5555-5561, ZOU 5562-5565, ZU 5566-5573, ZUAN 5574-5575, ZUI 5576-5579, ZUN 5580-5581, ZUO 5582-5589.
"""

# Level-1 codes that no run covers; they get the standard reading of their
# character.
LEVEL1_UNCOVERED = [1738, 2053, 2101] + list(range(2288, 2295)) + [2301, 2433, 2434, 3593, 4808]

# Level-2 readings that are pinned (code -> character, syllable).
LEVEL2_PINNED = {
    5601: ("亍", "CHU"),
    5603: ("兀", "WU"),
    6328: ("呒", "M"),
    6437: ("嗯", "N"),
    6439: ("嗲", "DIA"),
    8181: ("耨", "NOU"),
    8794: ("齄", "ZHA"),
    6744: ("闾", "Lü"),
    7321: ("榈", "Lü"),
    7586: ("膂", "Lü"),
    7918: ("锊", "Lü"),
    7989: ("稆", "Lü"),
    8158: ("褛", "Lü"),
    7704: ("恧", "Nǖ"),
    7847: ("钕", "Nǖ"),
    8412: ("衄", "Nǖ"),
}

# Syllables level 2 may use besides those of the level-1 runs.
LEVEL2_EXTRA_SYLLABLES = {"CEN", "COU", "DIA", "ER", "GA", "M", "N", "NOU"}

LEVEL2_FIRST = 5601
LEVEL2_LAST = 8794


def open_unihan(unicode_dir, name):
    """Returns the lines of one Unihan file, plain, bz2 or inside Unihan.zip."""
    plain = os.path.join(unicode_dir, name)
    if os.path.isfile(plain):
        with open(plain, encoding="utf-8") as f:
            return f.read().splitlines()
    if os.path.isfile(plain + ".bz2"):
        with bz2.open(plain + ".bz2", "rt", encoding="utf-8") as f:
            return f.read().splitlines()
    archive = os.path.join(unicode_dir, "Unihan.zip")
    if os.path.isfile(archive):
        with zipfile.ZipFile(archive) as z:
            if name in z.namelist():
                return z.read(name).decode("utf-8").splitlines()
    raise FileNotFoundError("%s not found in %s" % (name, unicode_dir))


def unihan_fields(lines, wanted):
    """Yields (code point, field, value) for the wanted fields."""
    for line in lines:
        if not line or line.startswith("#"):
            continue
        cp, field, value = line.split("\t", 2)
        if field in wanted:
            yield int(cp[2:], 16), field, value


def plain_syllable(reading):
    """Lower case without tone marks; ü becomes v."""
    r = unicodedata.normalize("NFD", reading.strip().lower())
    r = r.replace("u\u0308", "v")
    return "".join(ch for ch in r if not unicodedata.combining(ch))


def load_readings(unicode_dir):
    """Code point -> its Mandarin readings as plain syllables, standard one first."""
    per_field = collections.defaultdict(dict)
    for cp, field, value in unihan_fields(open_unihan(unicode_dir, "Unihan_Readings.txt"),
                                          READING_FIELDS + (FALLBACK_FIELD,)):
        found = []
        for token in value.split():
            token = token.split(":")[-1]
            for reading in token.split(","):
                reading = reading.split("(")[0]
                if reading:
                    found.append(plain_syllable(reading))
        per_field[cp][field] = found
    readings = {}
    for cp, fields in per_field.items():
        ordered = []
        for field in READING_FIELDS if any(f in fields for f in READING_FIELDS) else (
                FALLBACK_FIELD,):
            for s in fields.get(field, []):
                if s not in ordered:
                    ordered.append(s)
        readings[cp] = ordered
    return readings


def load_gb2312(unicode_dir):
    """Area-position code -> character."""
    codes = {}
    for cp, _, value in unihan_fields(open_unihan(unicode_dir, "Unihan_OtherMappings.txt"),
                                      ("kGB0",)):
        codes[int(value)] = chr(cp)
    return codes


def row_syllable(plain):
    # lüe and nüe have rows of their own spelt with u; lü and nü use v.
    return {"lve": "lue", "nve": "nue"}.get(plain, plain)


def build_table(readings):
    assert len(ROW_SYLLABLES) == 469
    rows = [None] * len(ROW_SYLLABLES)
    first_fixed_row = {}
    for number, (syllable, chars) in sorted(FIXED_ROWS.items()):
        assert ROW_SYLLABLES[number - 1] == syllable, (number, syllable)
        rows[number - 1] = list(chars)
        for ch in chars:
            assert BLOCK_FIRST <= ord(ch) <= BLOCK_LAST, ch
            first_fixed_row.setdefault(ch, number)

    generated = {}
    for index, syllable in enumerate(ROW_SYLLABLES):
        if rows[index] is None:
            assert syllable not in generated, syllable
            generated[syllable] = index + 1
            rows[index] = []

    for cp in range(BLOCK_FIRST, BLOCK_LAST + 1):
        ch = chr(cp)
        if ch in PINNED_ROWS:
            syllables = list(PINNED_ROWS[ch])
        else:
            syllables = [row_syllable(s) for s in readings.get(cp, [])]
        for syllable in syllables:
            number = generated.get(syllable)
            if number is None:
                continue
            limit = first_fixed_row.get(ch)
            if limit is not None and number < limit and syllable not in EARLIER_ROWS.get(ch, ()):
                continue
            if ch not in rows[number - 1]:
                rows[number - 1].append(ch)

    for ch, syllables in list(EARLIER_ROWS.items()) + list(PINNED_ROWS.items()):
        for syllable in syllables:
            assert ch in rows[generated[syllable] - 1], (ch, syllable)
    return rows


def parse_level1_runs():
    runs = []
    for syllable, first, last in re.findall(r"([A-Z]+) (\d+)(?:-(\d+))?", LEVEL1_RUNS):
        runs.append((int(first), int(last or first), syllable))
    assert len(runs) == 391
    for (_, last, _), (first, _, _) in zip(runs, runs[1:]):
        assert first > last
    return runs


def is_real_code(code):
    return 1 <= code % 100 <= 94


def level1_with_uncovered(runs, gb2312, readings):
    covered = set()
    for first, last, _ in runs:
        covered.update(range(first, last + 1))
    uncovered = [c for c in range(1601, 5590) if is_real_code(c) and c not in covered]
    assert uncovered == LEVEL1_UNCOVERED, uncovered
    filled = []
    for code in uncovered:
        standard = readings[ord(gb2312[code])][0].upper()
        assert re.fullmatch(r"[A-Z]+", standard), (code, standard)
        filled.append((code, code, standard))
    return sorted(runs + filled), set(uncovered)


def build_level2(gb2312, readings, level1_syllables):
    allowed = set(level1_syllables) | LEVEL2_EXTRA_SYLLABLES
    table = []
    for code in range(LEVEL2_FIRST, LEVEL2_LAST + 1):
        if not is_real_code(code):
            table.append("")
            continue
        ch = gb2312[code]
        if code in LEVEL2_PINNED:
            pinned_char, syllable = LEVEL2_PINNED[code]
            assert pinned_char == ch, (code, pinned_char, ch)
            table.append(syllable)
            continue
        # The standard reading unless it leaves the level's syllables (or is
        # a ü reading, which only the pinned characters are written with).
        chosen = ""
        for plain in readings.get(ord(ch), []):
            if plain.upper() in allowed:
                chosen = plain.upper()
                break
        table.append(chosen)
    return table


def cxx_utf8(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


HEADER = ("// Generated by scripts/gen_pinyin.py from the Unihan readings and GB2312 codes.\n"
          "// Do not edit by hand: change the script and run it again.\n")


def write_table(path, rows):
    out = [HEADER, "// clang-format off\n", '#include "PinyinTable.h"\n\n',
           "const PinyinRow pinyinTable[pinyinTableRowCount] = {\n"]
    for number, (syllable, chars) in enumerate(zip(ROW_SYLLABLES, rows), 1):
        chunks = ["".join(chars[i:i + 32]) for i in range(0, len(chars), 32)] or [""]
        out.append("    // %d\n" % number)
        out.append("    {QString::fromUtf8(%s),\n     QString::fromUtf8(" % cxx_utf8(syllable))
        out.append("\n                       ".join(cxx_utf8(c) for c in chunks))
        out.append(")},\n")
    out.append("};\n// clang-format on\n")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))


def write_gb2312(path, runs, uncovered, level2):
    out = [HEADER, "// clang-format off\n", '#include "Gb2312Data.h"\n\n',
           "// Level 1 in pinyin order; runs of one code marked * carry the standard\n",
           "// reading of a character the ordered runs leave out.\n",
           "const Gb2312Run gb2312Level1Runs[] = {\n"]
    for first, last, syllable in runs:
        mark = "  // *" if first in uncovered else ""
        out.append("    {%d, %d, QStringLiteral(%s)},%s\n" % (first, last, cxx_utf8(syllable), mark))
    out.append("};\n")
    out.append("const int gb2312Level1RunCount =\n"
               "    int(sizeof(gb2312Level1Runs) / sizeof(gb2312Level1Runs[0]));\n\n")
    out.append("// Level 2, one entry per code from %d to %d.\n" % (LEVEL2_FIRST, LEVEL2_LAST))
    out.append("const QString gb2312Level2Table[gb2312Level2Size] = {\n")
    for area_start in range(0, len(level2), 100):
        area = level2[area_start:area_start + 100]
        out.append("    // %d\n" % (LEVEL2_FIRST + area_start))
        for i in range(0, len(area), 10):
            cells = ["QStringLiteral(%s)" % cxx_utf8(s) if s else "QString()"
                     for s in area[i:i + 10]]
            out.append("    " + ", ".join(cells) + ",\n")
    out.append("};\n// clang-format on\n")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(out))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-dir", default="/usr/share/unicode")
    parser.add_argument("--out", default=os.path.join(here, "..", "UI", "pinyin"))
    args = parser.parse_args()

    try:
        readings = load_readings(args.unicode_dir)
        gb2312 = load_gb2312(args.unicode_dir)
    except FileNotFoundError as e:
        print("gen_pinyin: %s (install unicode-data)" % e, file=sys.stderr)
        return 2

    rows = build_table(readings)
    runs = parse_level1_runs()
    all_runs, uncovered = level1_with_uncovered(runs, gb2312, readings)
    level2 = build_level2(gb2312, readings, {s for _, _, s in runs})
    assert len(level2) == LEVEL2_LAST - LEVEL2_FIRST + 1 == 3194
    assert len(all_runs) == 391 + len(LEVEL1_UNCOVERED)

    os.makedirs(args.out, exist_ok=True)
    write_table(os.path.join(args.out, "PinyinTableData.cpp"), rows)
    write_gb2312(os.path.join(args.out, "Gb2312Data.cpp"), all_runs, uncovered, level2)

    total = sum(len(r) for r in rows)
    distinct = len({ch for r in rows for ch in r})
    empty2 = sum(1 for c in range(LEVEL2_FIRST, LEVEL2_LAST + 1)
                 if is_real_code(c) and not level2[c - LEVEL2_FIRST])
    print("gen_pinyin: %d rows, %d characters (%d distinct); level 2: %d codes without reading"
          % (len(rows), total, distinct, empty2), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
