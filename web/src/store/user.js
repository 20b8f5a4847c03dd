// The signed-in user: token, user record (with the current role and every role held), sign-in, sign-out and
// switching roles.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import * as userApi from '@/api/user.js';
import { clearSession, getToken, setToken, setUserId } from './token.js';

export const useUserStore = defineStore('user', () => {
  const token = ref(getToken());
  const info = ref(null);

  const roles = computed(() => info.value?.authorities || []);
  const currentRole = computed(() => info.value?.authority || null);
  const defaultRouter = computed(() => info.value?.authority?.defaultRouter || 'dashboard');
  const displayName = computed(() => info.value?.nickName || info.value?.userName || '');

  function setUser(user) {
    info.value = user;
    setUserId(user?.ID);
  }

  // Signs in with the login form's fields; resolves with the login answer's data or rejects with the envelope's
  // message (already shown by the request helper).
  async function signIn(form) {
    const answer = await userApi.login(form);
    setToken(answer.data.token, answer.data.expiresAt);
    token.value = answer.data.token;
    setUser(answer.data.user);
    return answer.data;
  }

  async function loadInfo() {
    const answer = await userApi.getUserInfo();
    setUser(answer.data.userInfo);
    return info.value;
  }

  // The token goes on the server's blacklist; the session ends in the browser whatever the server answers.
  async function signOut() {
    try {
      await userApi.jsonInBlacklist();
    } catch {
      // shown by the request helper; the local session ends all the same
    }
    clearSession();
    token.value = '';
    info.value = null;
  }

  // The server answers the switch with a renewed token (new-token header) naming the new role.
  async function switchRole(authorityId) {
    await userApi.setUserAuthority({ authorityId });
    token.value = getToken();
  }

  async function saveSelf(fields) {
    await userApi.setSelfInfo(fields);
    info.value = { ...info.value, ...fields };
  }

  return {
    token, info, roles, currentRole, defaultRouter, displayName,
    signIn, loadInfo, signOut, switchRole, saveSelf,
  };
});
