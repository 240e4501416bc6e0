// Addresses this distribution opens: its service tabs, its about page, the AI-chat tab and
// the pages that set their cookies before any tab is opened. A distributor replaces these
// values here; the build inlines this file into the compiled-in page.
// The values below are placeholders under reserved example domains.
const BORVANT_SETTINGS = {
  // Web tabs between "数据恢复" and "关于", in order. The target id must differ from the id
  // of every element of the page. Every URL base carries f and bg; the page sets both again.
  serviceTabs: [
    { id: 'svc-market', label: '行情', urlBase: 'https://market.example.com/quote?f=borvant_lite&bg=000000' },
    { id: 'svc-news', label: '资讯', urlBase: 'https://market.example.com/news?f=borvant_lite&bg=000000' },
    { id: 'svc-board', label: '板块', urlBase: 'https://market.example.com/board?f=borvant_lite&bg=000000' },
    { id: 'svc-limit', label: '涨停', urlBase: 'https://market.example.com/limit-up?f=borvant_lite&bg=000000' },
    { id: 'svc-calendar', label: '日历', urlBase: 'https://market.example.com/calendar?f=borvant_lite&bg=000000' },
    { id: 'svc-screener', label: '选股', urlBase: 'https://market.example.com/screener?f=borvant_lite&bg=000000' },
  ],
  aboutUrlBase: 'https://www.example.com/borvant/about?f=borvant_lite&bg=000000',
  aiChatUrl: 'https://chat.example.org/',
  // The font download page; the page adds the query key "name" (hongmeng or gengsha).
  fontDownloadUrl: 'https://www.example.com/borvant/fonts',
  cookiePriming: [
    'https://market.example.com/prime',
    'https://www.example.com/prime',
    'https://data.example.net/prime',
    'https://news.example.com/prime',
    'https://account.example.org/prime',
  ],
};
