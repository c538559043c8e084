// The page's texts: the launcher catalogue of the current language (key → text,
// from GetLauncherTexts) with the page's own Portuguese texts behind it. A key
// that is missing or empty in the catalogue falls back to the text written
// beside the lookup, else to the built-in Portuguese text below, else to ''.
// Values are always strings; nothing here builds markup.

export const BUILTIN_TEXTS = Object.freeze({
  // Frame and preload screen.
  header_site: 'SITE',
  header_discord: 'DISCORD',
  header_donate: 'DONATAR',
  footer_dev: 'Desenvolvido por',
  launcher_app_version: 'Versão do Launcher:',
  preload_starting: 'Iniciando...',
  preload_btn_cancel: 'Cancelar',
  preload_btn_retry: 'Tentar novamente',
  preload_failed: 'Erro ao inicializar o launcher.',
  toast_title_success: 'SUCESSO',
  toast_title_error: 'ERRO',
  toast_title_info: 'INFO',
  toast_title_warning: 'ATENÇÃO',
  // Sign-in and accounts.
  login_title: 'FAZER LOGIN',
  label_user: 'Usuário',
  label_pass: 'Senha',
  label_2fa: 'Código 2FA',
  label_remember: 'Manter Conectado',
  btn_enter: 'ENTRAR',
  btn_create_account: 'CRIAR CONTA',
  btn_verify_2fa: 'VERIFICAR 2FA',
  error_2fa_required: 'Informe o código 2FA.',
  notify_fill_fields: 'Preencha os campos.',
  notify_login_success: 'Logado com sucesso.',
  msg_2fa_prompt: 'Informe o código do autenticador.',
  notify_logout: 'Desconectado.',
  header_my_account: 'MINHA CONTA',
  msg_login_manage: 'Faça login para gerenciar suas contas.',
  lbl_main_account_section: 'Conta principal',
  lbl_vinculated_account: 'Contas vinculadas',
  lbl_no_linked_account: 'Nenhuma conta vinculada.',
  lbl_main_account: 'PRINCIPAL',
  lbl_online: 'Online',
  lbl_offline: 'Offline',
  btn_kill_session: 'Encerrar sessão',
  btn_kill_all_sessions: 'Encerrar todas as sessões',
  char_none_found: 'Nenhum personagem encontrado.',
  btn_connect_no_char: 'Conectar sem personagem',
  char_no_character: 'Sem Personagem',
  char_unknown: 'Desconhecido',
  msg_session_closed: 'Sessão encerrada.',
  error_autologin_disabled: 'AutoLogin desativado no launcher.',
  msg_select_server: 'Selecione um servidor.',
  error_account_already_online: 'Esta conta já possui um personagem online.',
  msg_logging_in: 'Logando como',
  status_launcher_not_ready: 'Launcher ainda não está pronto.',
  status_game_started: 'Jogo iniciado!',
  preset_title: 'Pré-definição',
  preset_use_btn: 'Usar pré-definição',
  preset_started: 'Iniciando personagens da pré-definição...',
  preset_done: 'Pré-definição aplicada.',
  menu_logout: 'Sair',
  cfg_quickbar: 'Barra rápida de personagens',
  // Main button, status line and dialogs of the action bar.
  btn_state_install: 'INSTALAR',
  btn_state_update: 'ATUALIZAR',
  btn_state_play: 'JOGAR',
  btn_state_pause: 'PAUSAR',
  btn_state_resume: 'CONTINUAR',
  btn_state_wait: 'AGUARDE...',
  btn_state_error: 'ERRO',
  btn_state_offline: 'JOGAR (OFFLINE)',
  btn_state_starting: 'INICIANDO...',
  msg_starting_game: 'Iniciando o Jogo...',
  status_ready: 'Tudo certo! Pronto para jogar.',
  status_ready_fallback: 'Pronto para Jogar',
  status_install_fallback: 'Instalação Necessária',
  status_update_fallback: 'Atualização Disponível',
  status_attention: 'Precisa de atenção',
  status_checking_connection: 'Verificando conexão...',
  status_waiting: 'Aguardando...',
  badge_news: 'NOTÍCIA',
  badge_update: 'ATUALIZAÇÃO',
  btn_close: 'Fechar',
  btn_minimise: 'Minimizar',
  modal_server_off_title: 'SERVIDOR SEM RESPOSTA',
  modal_server_off_desc: 'O servidor {server} não respondeu ao último teste de conexão. Ele pode estar fora do ar ou em manutenção. Deseja jogar assim mesmo?',
  btn_play_anyway: 'JOGAR ASSIM MESMO',
  status_checking_files: 'Verificando arquivos...',
  status_server_unavailable: 'Servidor Indisponível',
  status_user_paused: 'Pausado pelo usuário.',
  status_update_paused_short: 'ATUALIZAÇÃO PAUSADA',
  status_client_ready: 'Preparando o Cliente...',
  status_update_connecting: 'Conectando ao servidor de atualização...',
  status_update_stalled: 'A instalação não iniciou. Aguarde um momento e tente novamente.',
  status_update_failed: 'Não foi possível concluir a operação.',
  status_action_pausing: 'Pausando download...',
  status_install_modal_error: 'Não foi possível abrir a instalação.',
  status_select_server: 'Selecione um servidor antes de jogar.',
  msg_updates_blocked_game_running: 'Feche o jogo antes de verificar ou buscar atualizações.',
  msg_already_updated: 'Seu jogo já está na última versão! Clique no botão Jogar',
  notify_integrity: 'Iniciando verificação completa...',
  notify_integrity_error: 'Erro ao iniciar verificação.',
  modal_install_title: 'CONFIRMAR INSTALAÇÃO',
  modal_install_desc: 'O jogo será instalado na pasta atual:',
  modal_install_warn: 'Se desejar instalar em outro local, mova este launcher.',
  btn_confirm_install: 'CONFIRMAR',
  btn_cancel: 'CANCELAR',
  modal_verify_title: 'Confirmar verificação',
  modal_verify_desc: '',
  modal_verify_warn: '',
  btn_confirm_verify: 'CONFIRMAR',
  modal_update_title: 'Confirmar atualização',
  modal_update_desc: '',
  modal_update_warn: '',
  btn_confirm_update: 'CONFIRMAR',
  modal_space_insufficient_short: 'Espaço em disco insuficiente.',
  lbl_header_server: 'SERVIDOR:',
  lbl_tool_verify: 'Verificar',
  lbl_tool_settings: 'Ajustes',
  lbl_tool_auto: 'Atualizar',
  lbl_tool_manual: 'Manual',
  lbl_status: 'STATUS:',
  ver_current: 'VERSÃO ATUAL:',
  ver_available: 'DISPONÍVEL:',
  lbl_speed: 'VELOCIDADE:',
  lbl_progress_done: 'CONCLUÍDO:',
  lbl_remaining: 'RESTANTE:',
  // Settings, language, content, bonus and KTAC.
  cfg_tab_video: 'VÍDEO',
  cfg_tab_audio: 'ÁUDIO',
  cfg_tab_game: 'JOGO',
  cfg_settings_the_title: 'CONFIGURAÇÃO DE',
  cfg_title_video: 'VÍDEO',
  cfg_title_audio: 'ÁUDIO',
  cfg_title_game: 'JOGO',
  cfg_preset_low: 'BAIXA',
  cfg_preset_medium: 'MÉDIA',
  cfg_preset_high: 'ALTA',
  cfg_resolution: 'Resolução',
  cfg_fullscreen: 'Modo Tela Cheia',
  cfg_vsync: 'V-Sync (Sincronia)',
  cfg_quality_title: 'QUALIDADE GRÁFICA',
  cfg_sight: 'Distância (Sight)',
  cfg_terrain: 'Terreno',
  cfg_tree: 'Vegetação',
  cfg_gfx: 'Efeitos',
  cfg_shadow: 'Sombras',
  cfg_fullglow: 'Brilho Total',
  cfg_music: 'Música de Fundo',
  cfg_sound: 'Efeitos Sonoros',
  cfg_gamma: 'Gama (Brilho)',
  cfg_run_bg: 'Minimizar sem Pausar',
  cfg_zoom: 'Remover Limitador de Visão (zoom infinito)',
  cfg_name_dist: 'Visão de Nomes (distância)',
  btn_save_config: 'SALVAR',
  notify_preset_applied: 'Predefinição aplicada:',
  error_save_config_reload: 'Erro ao recarregar configurações.',
  error_language: 'Erro ao trocar idioma.',
  tab_news: 'NOTÍCIAS',
  tab_updates: 'ATUALIZAÇÕES',
  notify_content_empty: 'Sem conteúdo',
  rules_read_more: 'Clique para ler mais',
  site_spotlight_read: 'Ler mais',
  bonus_ribbon: 'BONIFICAÇÃO ATIVA',
  bonus_title: 'Bonificação',
  bonus_campaign_default: 'Promoção especial',
  bonus_desc_prefix: 'Aproveite o período bonificado recebendo',
  bonus_desc_suffix: 'em golds em todas as doações.',
  btn_enjoy: 'APROVEITAR',
  ktac_crest_tooltip: 'ANTI-CHEAT',
  ktac_modal_beta: 'Beta',
  ktac_modal_title: 'ANTI CHEAT',
  ktac_modal_topics: 'Tópicos',
  ktac_modal_brand: 'Corvane World',
  ktac_modal_close: 'ENTENDI',
});

function ownText(map, key) {
  if (map === null || typeof map !== 'object' || typeof key !== 'string') return '';
  if (!Object.prototype.hasOwnProperty.call(map, key)) return '';
  const value = map[key];
  return typeof value === 'string' ? value : '';
}

// The text of `key` in the catalogue; when missing or empty, `fallback` when
// given (a string, possibly empty), else the built-in text, else ''.
export function lookupText(texts, key, fallback) {
  const own = ownText(texts, key);
  if (own !== '') return own;
  if (typeof fallback === 'string') return fallback;
  return ownText(BUILTIN_TEXTS, key);
}

// The first key of `keys` with a non-empty text in the catalogue, then the
// first with a built-in text, then `fallback` (or '').
export function lookupFirstText(texts, keys, fallback) {
  const list = Array.isArray(keys) ? keys : [];
  for (const key of list) {
    const own = ownText(texts, key);
    if (own !== '') return own;
  }
  for (const key of list) {
    const builtin = ownText(BUILTIN_TEXTS, key);
    if (builtin !== '') return builtin;
  }
  return typeof fallback === 'string' ? fallback : '';
}

// Key chains: the text shown for a content item without text, and the label of
// its call-to-action (for lookupFirstText).
export const READ_MORE_KEYS = Object.freeze(['rules_read_more', 'notify_read_more', 'btn_read_more']);
export const CALL_TO_ACTION_KEYS = Object.freeze(['site_spotlight_read', 'notify_read_more', 'btn_read_more']);

// Flag shown for a language code; "br" for anything unknown.
const FLAGS = Object.freeze({
  'pt-br': 'br', 'en-us': 'us', 'es-es': 'es', 'ru-ru': 'ru', 'zh-cn': 'cn', 'id-id': 'id', 'fil-ph': 'ph',
});

export function flagCodeOf(langCode) {
  const code = typeof langCode === 'string' ? langCode.trim().toLowerCase() : '';
  return Object.prototype.hasOwnProperty.call(FLAGS, code) ? FLAGS[code] : 'br';
}
