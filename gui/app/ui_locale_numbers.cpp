// The locale numbers of the Qt 4 family, in the order of their
// enumerations, as ISO codes: index = number. Language 0 is any language,
// 1 the neutral "C" locale; country 0 is any country. Entries that later
// Qt versions dropped keep their old codes (Qt 6 then knows no locale of
// them).

extern const char* const kUiLanguageCodes[];
extern const unsigned kUiLanguageCodesCount;
extern const char* const kUiCountryCodes[];
extern const unsigned kUiCountryCodesCount;

const char* const kUiLanguageCodes[] = {
    "",   "C",  "ab", "om", "aa", "af", "sq", "am", "ar", "hy", "as", "ay",  "az",  "ba", "eu",  "bn",  "dz",
    "bh", "bi", "br", "bg", "my", "be", "km", "ca", "zh", "co", "hr", "cs",  "da",  "nl", "en",  "eo",  "et",
    "fo", "fj", "fi", "fr", "fy", "gd", "gl", "ka", "de", "el", "kl", "gn",  "gu",  "ha", "he",  "hi",  "hu",
    "is", "id", "ia", "ie", "iu", "ik", "ga", "it", "ja", "jv", "kn", "ks",  "kk",  "rw", "ky",  "ko",  "ku",
    "rn", "lo", "la", "lv", "ln", "lt", "mk", "mg", "ms", "ml", "mt", "mi",  "mr",  "mo", "mn",  "na",  "ne",
    "nb", "oc", "or", "ps", "fa", "pl", "pt", "pa", "qu", "rm", "ro", "ru",  "sm",  "sg", "sa",  "sr",  "sh",
    "st", "tn", "sn", "sd", "si", "ss", "sk", "sl", "so", "es", "su", "sw",  "sv",  "tl", "tg",  "ta",  "tt",
    "te", "th", "bo", "ti", "to", "ts", "tr", "tk", "tw", "ug", "uk", "ur",  "uz",  "vi", "vo",  "cy",  "wo",
    "xh", "yi", "yo", "za", "zu", "nn", "bs", "dv", "gv", "kw", "ak", "kok", "gaa", "ig", "kam", "syr",
};
const unsigned kUiLanguageCodesCount = 152;

const char* const kUiCountryCodes[] = {
    "",   "AF", "AL", "DZ", "AS", "AD", "AO", "AI", "AQ", "AG", "AR", "AM", "AW", "AU", "AT", "AZ", "BS", "BH", "BD",
    "BB", "BY", "BE", "BZ", "BJ", "BM", "BT", "BO", "BA", "BW", "BV", "BR", "IO", "BN", "BG", "BF", "BI", "KH", "CM",
    "CA", "CV", "KY", "CF", "TD", "CL", "CN", "CX", "CC", "CO", "KM", "CD", "CG", "CK", "CR", "CI", "HR", "CU", "CY",
    "CZ", "DK", "DJ", "DM", "DO", "TL", "EC", "EG", "SV", "GQ", "ER", "EE", "ET", "FK", "FO", "FJ", "FI", "FR", "GG",
    "GF", "PF", "TF", "GA", "GM", "GE", "DE", "GH", "GI", "GR", "GL", "GD", "GP", "GU", "GT", "GN", "GW", "GY", "HT",
    "HM", "HN", "HK", "HU", "IS", "IN", "ID", "IR", "IQ", "IE", "IL", "IT", "JM", "JP", "JO", "KZ", "KE", "KI", "KP",
    "KR", "KW", "KG", "LA", "LV", "LB", "LS", "LR", "LY", "LI", "LT", "LU", "MO", "MK", "MG", "MW", "MY", "MV", "ML",
    "MT", "MH", "MQ", "MR", "MU", "YT", "MX", "FM", "MD", "MC", "MN", "MS", "MA", "MZ", "MM", "NA", "NR", "NP", "NL",
    "CW", "NC", "NZ", "NI", "NE", "NG", "NU", "NF", "MP", "NO", "OM", "PK", "PW", "PS", "PA", "PG", "PY", "PE", "PH",
    "PN", "PL", "PT", "PR", "QA", "RE", "RO", "RU", "RW", "KN", "LC", "VC", "WS", "SM", "ST", "SA", "SN", "SC", "SL",
    "SG", "SK", "SI", "SB", "SO", "ZA", "GS", "ES", "LK", "SH", "PM", "SD", "SR", "SJ", "SZ", "SE", "CH", "SY", "TW",
    "TJ", "TZ", "TH", "TG", "TK", "TO", "TT", "TN", "TR", "TM", "TC", "TV", "UG", "UA", "AE", "GB", "US", "UM", "UY",
    "UZ", "VU", "VA", "VE", "VN", "VG", "VI", "WF", "EH", "YE", "IC", "ZM", "ZW", "CP", "ME", "RS",
};
const unsigned kUiCountryCodesCount = 244;
