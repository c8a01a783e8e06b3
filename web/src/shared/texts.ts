// The text tables of both pages. Both languages have the same keys; a count
// never picks a plural form, so "{{count}} entries" stands for every count.

export type TextTree = { [key: string]: string | TextTree };

export const en: TextTree = {
  common: {
    cancel: "Cancel",
    apply: "Apply",
    change: "Change",
    add: "Add",
    copied: "Copied",
    on: "On",
    off: "Off",
  },
  nav: {
    home: "Home",
    history: "History",
    vocabulary: "Vocabulary",
    settings: "Settings",
  },
  history: {
    empty: {
      title: "No transcriptions yet",
      description: "Your dictation history will appear here after your first recording.",
    },
    count: "{{count}} entries",
    clearAll: "Clear All",
    search: "Search history\u2026",
    noResults: 'No results for "{{query}}"',
  },
  vocabulary: {
    description: "Words added here bias the transcription model toward recognizing them accurately.",
    placeholder: "Add a word or phrase\u2026",
    limitReached: "Word limit reached (100)",
    emptyTitle: "No words yet",
    duplicate: "This word is already in the list",
    search: "Search words\u2026",
    noResults: 'No results for "{{query}}"',
    tips: {
      title: "Best Practices",
      tip1: "Use full phrases for better context recognition",
      tip2: "Include acronyms and their phonetic spellings",
    },
    sync: {
      title: "Cloud Sync",
      desc: "Your vocabulary syncs across all devices and active engine instances in real-time.",
    },
  },
  home: {
    stats: {
      todaySessions: "Today's Sessions",
      totalSessions: "Total Sessions",
      characters: "Characters",
      recTime: "Recording Time",
    },
    hotkey: {
      title: "Global Hotkey",
      hint: "Press the hotkey anywhere to start dictating",
    },
    mic: {
      title: "Microphone",
      default: "System Default",
      ws: {
        connecting: "Connecting\u2026",
        failed: "Unavailable",
      },
    },
  },
  recording: {
    processing: "Processing\u2026",
    transcribing: "Transcribing\u2026",
    inputting: "Typing\u2026",
  },
  user: {
    signIn: "Sign in",
    openUrlHint: "If the browser did not open, copy this URL:",
  },
  settings: {
    appearance: { title: "Appearance" },
    uiLang: {
      title: "Display Language",
      options: { zh: { label: "中文" }, en: { label: "English" } },
    },
    theme: { title: "Theme", system: "System", light: "Light", dark: "Dark" },
    behavior: {
      title: "App Behavior",
      autostart: "Launch at startup",
      autostartDesc: "Open Quillon when you log in",
    },
    history: {
      retention: "Keep history for",
      retentionDesc: "Auto-delete older transcriptions",
      "1d": "1 day",
      "7d": "1 week",
      "30d": "1 month",
      forever: "Forever",
    },
    sttEngine: { title: "Speech Recognition", doubao: "Standard", elevenlabs: "Pro" },
    postProcess: {
      format: "Format & clean up",
      formatDesc: "Auto-punctuate and tidy transcription",
      translate: "Translate",
      noTranslate: "No translation",
      toEnglish: "Translate to English",
      toChinese: "Translate to Chinese",
    },
    hotkey: { pressCombo: "Press a key combination...", saved: "\u2713 Hotkey saved" },
    about: {
      title: "About",
      checkUpdate: "Check for Updates",
      checking: "Checking\u2026",
      upToDate: "Up to date",
      updateError: "Check failed",
    },
    account: { connecting: "Opening browser\u2026", signOut: "Sign out" },
  },
};

export const zh: TextTree = {
  common: {
    cancel: "取消",
    apply: "应用",
    change: "更改",
    add: "添加",
    copied: "已复制",
    on: "开",
    off: "关",
  },
  nav: {
    home: "主页",
    history: "历史",
    vocabulary: "词汇表",
    settings: "设置",
  },
  history: {
    empty: {
      title: "暂无转录记录",
      description: "完成首次录音后，听写历史将显示在这里。",
    },
    count: "{{count}} 条记录",
    clearAll: "清除全部",
    search: "搜索历史记录\u2026",
    noResults: '未找到"{{query}}"的相关记录',
  },
  vocabulary: {
    description: "添加词语以提升转录模型对特定词汇的识别准确率。",
    placeholder: "添加词语或短语\u2026",
    limitReached: "已达上限（100 词）",
    emptyTitle: "暂无词语",
    duplicate: "该词语已在列表中",
    search: "搜索词语\u2026",
    noResults: '未找到"{{query}}"的相关词语',
    tips: {
      title: "使用建议",
      tip1: "使用完整短语以提升上下文识别准确率",
      tip2: "添加缩写词及其发音拼写",
    },
    sync: {
      title: "云端同步",
      desc: "词汇表会实时同步到所有设备和活跃的引擎实例。",
    },
  },
  home: {
    stats: {
      todaySessions: "今日次数",
      totalSessions: "累计次数",
      characters: "转录字数",
      recTime: "录音时长",
    },
    hotkey: {
      title: "全局快捷键",
      hint: "在任意位置按下快捷键即可开始听写",
    },
    mic: {
      title: "麦克风",
      default: "系统默认",
      ws: {
        connecting: "连接中\u2026",
        failed: "不可用",
      },
    },
  },
  recording: {
    processing: "处理中\u2026",
    transcribing: "正在转录\u2026",
    inputting: "正在输入\u2026",
  },
  user: {
    signIn: "登录",
    openUrlHint: "如果浏览器未自动打开，请复制此链接：",
  },
  settings: {
    appearance: { title: "外观" },
    uiLang: {
      title: "界面语言",
      options: { zh: { label: "中文" }, en: { label: "English" } },
    },
    theme: { title: "主题", system: "跟随系统", light: "浅色", dark: "深色" },
    behavior: {
      title: "应用行为",
      autostart: "开机自动启动",
      autostartDesc: "登录系统时自动打开 Quillon",
    },
    history: {
      retention: "保留历史记录",
      retentionDesc: "自动删除更早的转录记录",
      "1d": "1 天",
      "7d": "1 周",
      "30d": "1 个月",
      forever: "永久",
    },
    sttEngine: { title: "语音识别", doubao: "标准", elevenlabs: "高质量" },
    postProcess: {
      format: "格式优化",
      formatDesc: "自动添加标点并整理转录文本",
      translate: "翻译",
      noTranslate: "不翻译",
      toEnglish: "翻译为英语",
      toChinese: "翻译为中文",
    },
    hotkey: { pressCombo: "按下组合键...", saved: "\u2713 热键已保存" },
    about: {
      title: "关于",
      checkUpdate: "检查更新",
      checking: "检查中\u2026",
      upToDate: "已是最新",
      updateError: "检查失败",
    },
    account: { connecting: "正在打开浏览器\u2026", signOut: "退出登录" },
  },
};
