// Button rights: an element guarded by a button name is shown only when the current menu's `btns` (the buttons
// the role holds on that menu, from /menu/getMenu) names it.
//   <el-button v-auth="'add'">…</el-button>      <Auth name="add"><el-button>…</el-button></Auth>
//   hasBtn('add') in script code.
import router from '@/router/index.js';

export function hasBtn(name, route = router.currentRoute.value) {
  // The deepest matched record is the page's own menu.
  const btns = route?.meta?.btns;
  return !!btns && Object.prototype.hasOwnProperty.call(btns, name);
}

function apply(el, binding) {
  if (hasBtn(binding.value)) return;
  el.parentNode?.removeChild(el);
}

export const authDirective = { mounted: apply };
